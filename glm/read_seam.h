// Seams in the OBJ reader, for the project's own tests and fuzz harnesses
// that change a file while it is read, and velmora-obj's private reading
// option. Not part of the library's interface: it is neither installed nor C.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "glm/glm.h"

namespace glm_internal {

// The window glmReadOBJ reads through: a regular file larger than this is
// read a window at a time; a smaller one is read whole.
size_t readWindowBytes();

// Reads path as glmReadOBJ does, but through windows of window bytes (at
// least 1), and calls pause(user), when given, once reading first comes to
// the end of the text it holds: after the first window, before the next is
// read, or after the whole file, before the reader looks whether it changed.
GlmModel* readObjPausing(const char* path, size_t window, void (*pause)(void*), void* user);

// Reads path as glmReadOBJParallel does, on threads threads (at least 1),
// whatever its size, in parts of about partBytes bytes (at least 1) whose
// starts are looked for within search bytes (at least 1) of each planned
// cut, each read through windows of window bytes, so that small files put
// the parts' starts and their windows' ends where a test wants them and
// reach every way of planning parts; between, when given, runs with user
// after the scan that counts the parts, before they are parsed (a file read
// on one thread pauses as above instead).
GlmModel* readObjInParts(const char* path, unsigned int threads, size_t partBytes, size_t search, size_t window,
                         void (*between)(void*) = nullptr, void* user = nullptr, unsigned int options = 0);

// A reading option of glmReadOBJWith beside the GLM_READ_ ones, for
// velmora-obj reading a stream, whose directory holds no library of its:
// no material library is read, mtllib lines only set the model's mtllib,
// and usemtl lines give material 0 without a message.
constexpr unsigned int kReadNoLibrary = 1u << 31;

// The distance glmReadOBJParallel looks for a part's start within.
size_t partStartSearchBytes();

// Where the parts of the regular file at path begin when it is cut about
// every partBytes bytes, each start looked for within search bytes of its
// cut: 0 first. Empty when path names no regular file.
std::vector<uint64_t> partStarts(const char* path, size_t partBytes, size_t search);

} // namespace glm_internal
