// What the model library's own sources share and no program outside sees.
//
// Every source of the library includes this header in place of glm.h, and
// before anything else that includes glm.h: the library builds with hidden
// visibility, and the public functions take their default visibility from
// the declarations below, so a shared library exports them and nothing else.
#ifndef VELMORA_GLM_INTERNAL_H
#define VELMORA_GLM_INTERNAL_H

#if defined(__GNUC__)
#pragma GCC visibility push(default)
#endif

#include "glm/glm.h"

#if defined(__GNUC__)
#pragma GCC visibility pop
#endif

#include "glm/files.h"

#include <array>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>

// The fast paths (SSE2 blocks of bytes, words of eight digits) each stand
// beside their general twin. VELMORA_GLM_PORTABLE builds the general path
// everywhere and VELMORA_GLM_NO_SSE2 leaves SSE2 alone out, so that what a
// machine without SSE2 builds is compiled and tested on one that has it.
#if defined(__SSE2__) && !defined(VELMORA_GLM_PORTABLE) && !defined(VELMORA_GLM_NO_SSE2)
#define VELMORA_GLM_SSE2 1
#else
#define VELMORA_GLM_SSE2 0
#endif

namespace glm_detail {

// ---- The error path ---------------------------------------------------------

// Thrown when an installed error handler returns: the public operation that
// catches it (through guard) releases what it held and returns at once.
struct Abort {};

// Reports a failure that ends the operation. Without a handler the message
// goes to stream and the process ends with status; with one, the handler is
// called and Abort thrown.
[[noreturn]] [[gnu::format(printf, 3, 4)]]
void fail(FILE* stream, int status, const char* format, ...);

// A failure on a thread that may not report it, kept until the thread that
// may does. When memory runs out even for its message, it is reported as
// who's running out of memory.
struct Failure {
    FILE* stream = nullptr;  // null while nothing failed
    int status = 0;
    std::string message;
    const char* who = "";    // the public function it is reported for
    bool outOfMemory = false;
};

// While into is set, fail() on the calling thread keeps its failure there
// and throws Abort, calling no handler and ending no process: the handlers
// belong to the thread that called the library. Null reports again.
void keepFailures(Failure* into);

// Reports a kept failure as fail() would have reported it.
[[noreturn]] void failAsKept(const Failure& failure);

// Reports something the work goes on after: to the warning handler when one
// is installed, else on stream.
[[gnu::format(printf, 2, 3)]]
void warn(FILE* stream, const char* format, ...);

// Runs the body of the public function who: when a failure went to a handler
// that returned, or a container of the standard library ran out of memory
// (reported as allocate() reports it), who returns onAbort (or nothing).
template <typename Result, typename Body>
Result guard(const char* who, Result onAbort, Body&& body)
{
    try {
        return body();
    } catch (const Abort&) {
        return onAbort;
    } catch (const std::bad_alloc&) {
        try {
            fail(stderr, 1, "%s(): out of memory\n", who);
        } catch (const Abort&) {
        }
        return onAbort;
    }
}

template <typename Body>
void guard(const char* who, Body&& body)
{
    guard(who, 0, [&] {
        body();
        return 0;
    });
}

// ---- Memory and strings -----------------------------------------------------

// calloc that reports failure through fail(): every byte starts zeroed,
// so element 0 of a 1-based array and unset indices read as 0.
void* allocate(size_t count, size_t size, const char* who);

template <typename T>
T* allocateArray(size_t count, const char* who)
{
    return static_cast<T*>(allocate(count, sizeof(T), who));
}

// Memory from allocate() held until it is handed over, so that a failure
// half-way through building something releases what was built.
struct FreeMemory {
    void operator()(void* memory) const { std::free(memory); }
};
template <typename T>
using Owned = std::unique_ptr<T, FreeMemory>;

// A malloc'ed copy of text that free releases.
char* copyString(const char* text, const char* who);

// Copies a vector of three floats.
inline void copyVector(float* to, const float* from)
{
    to[0] = from[0];
    to[1] = from[1];
    to[2] = from[2];
}

// ---- The model record -------------------------------------------------------

// A new group named name at the head of the list, which holds no group of
// that name. Fails through fail() when memory runs out.
GlmGroup* addGroup(GlmModel* model, const char* name);

// Releases a material table with the names it owns.
void releaseMaterials(GlmMaterial* materials, unsigned int count);

// A material's texture maps with the keywords they are written under, in
// the order they are written.
template <typename Map>
struct NamedMap {
    const char* keyword;
    Map* map;
};

inline std::array<NamedMap<GlmTextureMap>, 5> texturesOf(GlmMaterial& m)
{
    return {{{"map_Kd", &m.mapDiffuse}, {"map_Ks", &m.mapSpecular}, {"map_Ke", &m.mapEmissive},
             {"map_d", &m.mapOpacity}, {"map_Bump", &m.mapBump}}};
}

inline std::array<NamedMap<const GlmTextureMap>, 5> texturesOf(const GlmMaterial& m)
{
    return {{{"map_Kd", &m.mapDiffuse}, {"map_Ks", &m.mapSpecular}, {"map_Ke", &m.mapEmissive},
             {"map_d", &m.mapOpacity}, {"map_Bump", &m.mapBump}}};
}

// ---- Shared by drawing and writing ------------------------------------------

// Crosses from the drawing part to the core, which are two shared libraries
// in a shared build: hence C linkage and the library's prefix, so that the
// core exports it beside the public functions. glm.h does not declare it.
#if defined(__GNUC__)
#pragma GCC visibility push(default)
#endif
extern "C" {

// The mode checks that drawing and writing share (in errors.cpp): each drops a
// flag the model cannot serve, or the loser of a conflict, and reports the
// matching one of warnings (flat, smooth, texture, flat and smooth, colour,
// material, colour and material) as a warning.
unsigned int glmInternalReconcileMode(const GlmModel* model, unsigned int mode, const char* const (&warnings)[7]);

} // extern "C"
#if defined(__GNUC__)
#pragma GCC visibility pop
#endif

} // namespace glm_detail

#endif
