// Velmora's model library: OBJ/MTL reading, drawing, writing, geometry and
// PPM images. See glm.h for the interface.

// Assertions guard the library's preconditions in every build type.
#undef NDEBUG
#include <cassert>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <GL/gl.h>

#include "glm/glm.h"

// ============================================================================
// Errors
// ============================================================================

namespace {

GlmErrorHandler errorHandler = nullptr;
void* errorUser = nullptr;

// Thrown when an installed error handler returns: the public operation that
// caught it releases what it held and returns at once.
struct Abort {};

// Reports a failure that ends the operation. Without a handler the message
// goes to stream and the process ends with status, as it always has.
[[noreturn]] [[gnu::format(printf, 3, 4)]]
void fail(FILE* stream, int status, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    va_list copy;
    va_copy(copy, args);
    const int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string message(length > 0 ? static_cast<size_t>(length) : 0, '\0');
    std::vsnprintf(message.data(), message.size() + 1, format, args);
    va_end(args);

    if (!errorHandler) {
        std::fputs(message.c_str(), stream);
        std::fflush(stream);
        std::exit(status);
    }
    errorHandler(status, message.c_str(), errorUser);
    throw Abort{};
}

// calloc that reports failure through fail(): every byte starts zeroed,
// so element 0 of a 1-based array and unset indices read as 0.
[[maybe_unused]] void* allocate(size_t count, size_t size, const char* who)
{
    void* memory = std::calloc(count ? count : 1, size ? size : 1);
    if (!memory) fail(stderr, 1, "%s(): out of memory\n", who);
    return memory;
}

template <typename T>
T* allocateArray(size_t count, const char* who)
{
    return static_cast<T*>(allocate(count, sizeof(T), who));
}

// A malloc'ed copy of text that free releases.
[[maybe_unused]] char* copyString(const char* text, const char* who)
{
    const size_t length = std::strlen(text);
    char* copy = static_cast<char*>(allocate(length + 1, 1, who));
    std::memcpy(copy, text, length + 1);
    return copy;
}

} // namespace

void glmSetErrorHandler(GlmErrorHandler handler, void* user)
{
    errorHandler = handler;
    errorUser = user;
}

// ============================================================================
// Model record
// ============================================================================

GlmGroup* glmLookupGroup(GlmModel* model, const char* name) { (void)model; (void)name; return nullptr; }
GlmGroup* glmObtainGroup(GlmModel* model, const char* name) { (void)model; (void)name; return nullptr; }
unsigned int glmFindMaterial(GlmModel* model, const char* name) { (void)model; (void)name; return 0; }
void glmReleaseModel(GlmModel* model) { (void)model; }

// ============================================================================
// Reading
// ============================================================================

GlmModel* glmReadOBJ(const char* path) { fail(stderr, 1, "glmReadOBJ() failed: can't open data file \"%s\".\n", path); }
void glmReadMTL(GlmModel* model, const char* name) { (void)model; (void)name; }
char* glmDirectoryOf(const char* path) { (void)path; return nullptr; }

// ============================================================================
// Drawing
// ============================================================================

void glmDraw(GlmModel* model, unsigned int mode) { (void)model; (void)mode; }
unsigned int glmCompileList(GlmModel* model, unsigned int mode) { (void)model; (void)mode; return 0; }

// ============================================================================
// Writing
// ============================================================================

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <memory>

#include <sys/stat.h>

namespace {

// A malloc'ed array released however the operation ends (an Abort included).
struct FreeArray {
    void operator()(void* memory) const { std::free(memory); }
};
template <typename T>
using OwnedArray = std::unique_ptr<T[], FreeArray>;

// Output gathered in large blocks: a model of millions of vertices costs a
// few hundred writes, not one formatted call per number.
struct TextFile {
    FILE* file = nullptr;
    size_t used = 0;
    char block[1 << 16];

    TextFile() = default;
    TextFile(const TextFile&) = delete;
    TextFile& operator=(const TextFile&) = delete;
    ~TextFile() { if (file) std::fclose(file); }
};

// Room for any number we write: a sign, 39 digits, '.', 6 decimals.
constexpr size_t kLongestNumber = 64;

void flushText(TextFile& out)
{
    std::fwrite(out.block, 1, out.used, out.file);
    out.used = 0;
}

// Returns where the next count bytes (count <= block size) go.
char* reserveText(TextFile& out, size_t count)
{
    if (out.used + count > sizeof out.block) flushText(out);
    return out.block + out.used;
}

// A null text (a material the MTL reader never named) writes nothing.
void putText(TextFile& out, const char* text)
{
    if (!text) return;
    for (size_t length = std::strlen(text); length > 0;) {
        if (out.used == sizeof out.block) flushText(out);
        const size_t piece = std::min(length, sizeof out.block - out.used);
        std::memcpy(out.block + out.used, text, piece);
        out.used += piece;
        text += piece;
        length -= piece;
    }
}

char* formatIndex(char* at, unsigned int value)
{
    return std::to_chars(at, at + kLongestNumber, value).ptr;
}

// "%f": the exact binary value rounded to six decimals, ties to even, with a
// '.' whatever locale the calling program has set.
char* formatFixed(char* at, double value)
{
    return std::to_chars(at, at + kLongestNumber, value, std::chars_format::fixed, 6).ptr;
}

// The same text for a float, several times faster: a float is m * 2^e with
// m below 2^24, so below 2^63 the rounding to millionths is integer work.
char* formatFixed(char* at, float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    const uint32_t biased = (bits >> 23) & 0xff;
    if (biased >= 127 + 63) return formatFixed(at, static_cast<double>(value)); // huge, inf, nan
    uint64_t mantissa = bits & 0x7fffff;
    int exponent = -149;                                                       // subnormal
    if (biased != 0) {
        mantissa |= 0x800000;
        exponent = static_cast<int>(biased) - 150;
    }
    uint64_t whole = 0;
    uint64_t millionths = 0;
    if (exponent >= 0) {
        whole = mantissa << exponent;
    } else {
        const uint64_t scaled = mantissa * 1000000; // below 2^44
        const int shift = -exponent;
        uint64_t rounded = 0;                       // below 0.5 when shift >= 64
        if (shift < 64) {
            const uint64_t half = uint64_t(1) << (shift - 1);
            const uint64_t rest = scaled & ((half << 1) - 1);
            rounded = scaled >> shift;
            if (rest > half || (rest == half && (rounded & 1))) ++rounded;
        }
        whole = rounded / 1000000;
        millionths = rounded % 1000000;
    }
    if (bits >> 31) *at++ = '-';
    at = std::to_chars(at, at + kLongestNumber, whole).ptr;
    *at++ = '.';
    for (int digit = 5; digit >= 0; --digit) {
        at[digit] = static_cast<char>('0' + millionths % 10);
        millionths /= 10;
    }
    return at + 6;
}

// "keyword %f %f ...\n" with count components.
void putVector(TextFile& out, const char* keyword, const float* values, int count)
{
    char* at = reserveText(out, 4 + 3 * (kLongestNumber + 1));
    char* const start = at;
    while (*keyword) *at++ = *keyword++;
    for (int i = 0; i < count; ++i) {
        *at++ = ' ';
        at = formatFixed(at, values[i]);
    }
    *at++ = '\n';
    out.used += static_cast<size_t>(at - start);
}

// before, count, after: the comment lines that count each section.
void putCount(TextFile& out, const char* before, unsigned int count, const char* after)
{
    putText(out, before);
    char* at = reserveText(out, kLongestNumber);
    out.used += static_cast<size_t>(formatIndex(at, count) - at);
    putText(out, after);
}

// One face line in the form the (adjusted) mode chooses: v, v/t, v//n or
// v/t/n, where n is the corner's normal or, for flat output, the facet.
void putFace(TextFile& out, const GlmTriangle& triangle, unsigned int mode)
{
    const bool texture = mode & DRAW_TEXTURE;
    const bool normal = mode & (DRAW_SMOOTH | DRAW_FLAT);
    char* at = reserveText(out, 4 + 3 * (3 * kLongestNumber + 4));
    char* const start = at;
    *at++ = 'f';
    for (int k = 0; k < 3; ++k) {
        *at++ = ' ';
        at = formatIndex(at, triangle.vi[k]);
        if (texture) {
            *at++ = '/';
            at = formatIndex(at, triangle.ti[k]);
        }
        if (normal) {
            if (!texture) *at++ = '/';
            *at++ = '/';
            at = formatIndex(at, (mode & DRAW_SMOOTH) ? triangle.ni[k] : triangle.fi);
        }
    }
    *at++ = '\n';
    out.used += static_cast<size_t>(at - start);
}

// Header lines 4 to 7 of both files: the library, its author, e-mail and web
// address. The project speaks for itself here; no person is named.
constexpr char kCredits[] =
    "#  Velmora model library\n"
    "#  The Velmora project\n"
    "#  no e-mail address\n"
    "#  no web address\n";

// Clears each requested flag the model cannot serve, with its warning.
unsigned int adjustWriteMode(const GlmModel* model, unsigned int mode)
{
    const auto drop = [&mode](unsigned int flag, const char* warning) {
        std::fputs(warning, stdout);
        mode &= ~flag;
    };
    if ((mode & DRAW_FLAT) && !model->facetnorms)
        drop(DRAW_FLAT, "glmWriteOBJ() warning: flat normal output requested with no facet normals defined.\n");
    if ((mode & DRAW_SMOOTH) && !model->normals)
        drop(DRAW_SMOOTH, "glmWriteOBJ() warning: smooth normal output requested with no normals defined.\n");
    if ((mode & DRAW_TEXTURE) && !model->uvs)
        drop(DRAW_TEXTURE, "glmWriteOBJ() warning: texture coordinate output requested with no texture coordinates defined.\n");
    if ((mode & DRAW_FLAT) && (mode & DRAW_SMOOTH))
        drop(DRAW_FLAT, "glmWriteOBJ() warning: flat normal output requested and smooth normal output requested (using smooth).\n");
    if ((mode & DRAW_COLOR) && !model->mtls)
        drop(DRAW_COLOR, "glmWriteOBJ() warning: color output requested with no colors (materials) defined.\n");
    if ((mode & DRAW_MATERIAL) && !model->mtls)
        drop(DRAW_MATERIAL, "glmWriteOBJ() warning: material output requested with no materials defined.\n");
    if ((mode & DRAW_COLOR) && (mode & DRAW_MATERIAL))
        drop(DRAW_COLOR, "glmWriteOBJ() warning: color and material output requested outputting only materials.\n");
    return mode;
}

// Vertices, normals, texture coordinates, then the faces group by group.
void putModel(TextFile& out, const GlmModel* model, unsigned int mode)
{
    putCount(out, "\n# ", model->nverts, " vertices\n");
    for (unsigned int i = 1; i <= model->nverts; ++i) putVector(out, "v", model->vertices + 3 * size_t(i), 3);

    if (mode & (DRAW_SMOOTH | DRAW_FLAT)) {
        const bool smooth = mode & DRAW_SMOOTH;
        const unsigned int count = smooth ? model->nnorms : model->nfacets;
        const float* normals = smooth ? model->normals : model->facetnorms;
        putCount(out, "\n# ", count, " normals\n");
        for (unsigned int i = 1; i <= count; ++i) putVector(out, "vn", normals + 3 * size_t(i), 3);
    }
    if (mode & DRAW_TEXTURE) {
        putCount(out, "\n# ", model->nuvs, " texcoords\n");
        for (unsigned int i = 1; i <= model->nuvs; ++i) putVector(out, "vt", model->uvs + 2 * size_t(i), 2);
    }

    putCount(out, "\n# ", model->ngrps, " groups\n");
    putCount(out, "# ", model->ntris, " faces (triangles)\n\n");

    // Triangles outside every group have no face line.
    for (const GlmGroup* group = model->grps; group; group = group->next) {
        putText(out, "g ");
        putText(out, group->name);
        putText(out, "\n");
        if (mode & DRAW_MATERIAL) {
            putText(out, "usemtl ");
            putText(out, model->mtls[group->material].name);
            putText(out, "\n");
        }
        for (unsigned int i = 0; i < group->ntris; ++i) putFace(out, model->tris[group->tris[i]], mode);
        putText(out, "\n");
    }
}

// Writes the MTL file; an Abort leaves no file behind, as only opening fails.
void writeMTL(const GlmModel* model, const char* modelpath, const char* mtllibname)
{
    const OwnedArray<char> directory(glmDirectoryOf(modelpath));
    if (!directory) throw Abort{}; // its allocation failed, already reported
    const size_t directoryLength = std::strlen(directory.get());
    const size_t nameLength = std::strlen(mtllibname);
    const OwnedArray<char> filename(allocateArray<char>(directoryLength + nameLength + 1, "glmWriteMTL"));
    std::memcpy(filename.get(), directory.get(), directoryLength);
    std::memcpy(filename.get() + directoryLength, mtllibname, nameLength + 1);

    TextFile out;
    out.file = std::fopen(filename.get(), "w");
    if (!out.file) fail(stderr, 1, "glmWriteMTL() failed: can't open file \"%s\".\n", filename.get());

    putText(out, "#  \n#  Wavefront MTL generated by the Velmora model library\n#  \n");
    putText(out, kCredits);
    putText(out, "#  \n\n");
    for (unsigned int i = 0; i < model->nmtls; ++i) {
        const GlmMaterial& material = model->mtls[i];
        putText(out, "newmtl ");
        putText(out, material.name);
        putText(out, "\n");
        putVector(out, "Ka", material.ambient, 3);
        putVector(out, "Kd", material.diffuse, 3);
        putVector(out, "Ks", material.specular, 3);
        // The reader scales Ns from 0 ... 1000 down to OpenGL's 0 ... 128.
        char* at = reserveText(out, 4 + kLongestNumber);
        char* const start = at;
        std::memcpy(at, "Ns ", 3);
        at = formatFixed(at + 3, static_cast<double>(material.shininess) / 128.0 * 1000.0);
        *at++ = '\n';
        *at++ = '\n';
        out.used += static_cast<size_t>(at - start);
    }
    flushText(out);
}

// After an Abort: a partly written regular file is removed. Devices and
// pipes the caller named are left alone.
void discardPartialFile(TextFile& out, const char* filename)
{
    if (!out.file) return;
    struct stat status;
    const bool regular = fstat(fileno(out.file), &status) == 0 && S_ISREG(status.st_mode);
    std::fclose(out.file);
    out.file = nullptr;
    if (regular) std::remove(filename);
}

} // namespace

void glmWriteOBJ(GlmModel* model, const char* filename, unsigned int mode)
{
    assert(model);
    mode = adjustWriteMode(model, mode);
    TextFile out;
    try {
        out.file = std::fopen(filename, "w");
        if (!out.file) fail(stderr, 1, "glmWriteOBJ() failed: can't open file \"%s\" to write.\n", filename);

        putText(out, "#  \n#  Wavefront OBJ generated by the Velmora model library\n#  \n");
        putText(out, kCredits);
        putText(out, "#  \n");
        if ((mode & DRAW_MATERIAL) && model->mtllib) {
            putText(out, "\nmtllib ");
            putText(out, model->mtllib);
            putText(out, "\n\n");
            // Should the MTL file end the process, what was written so far
            // is in the OBJ file.
            flushText(out);
            writeMTL(model, filename, model->mtllib);
        }
        putModel(out, model, mode);
        flushText(out);
    } catch (const Abort&) {
        discardPartialFile(out, filename);
    }
}

void glmWriteMTL(GlmModel* model, const char* modelpath, const char* mtllibname)
{
    try {
        writeMTL(model, modelpath, mtllibname);
    } catch (const Abort&) {
    }
}

// ============================================================================
// Transforms
// ============================================================================

namespace {

// Largest and smallest coordinate per axis over vertices 1 ... nverts.
struct Bounds {
    float max[3];
    float min[3];
};

Bounds scanBounds(const GlmModel* model)
{
    Bounds bounds;
    for (int axis = 0; axis < 3; ++axis) bounds.max[axis] = bounds.min[axis] = model->vertices[3 + axis];
    for (unsigned int i = 1; i <= model->nverts; ++i) {
        for (int axis = 0; axis < 3; ++axis) {
            const float coordinate = model->vertices[3 * size_t(i) + axis];
            if (coordinate > bounds.max[axis]) bounds.max[axis] = coordinate;
            if (coordinate < bounds.min[axis]) bounds.min[axis] = coordinate;
        }
    }
    return bounds;
}

// |max| + |min|, not max - min: callers rely on this measure.
float extentOf(const Bounds& bounds, int axis)
{
    return glmAbsValue(bounds.max[axis]) + glmAbsValue(bounds.min[axis]);
}

} // namespace

float glmAbsValue(float f) { return f < 0 ? -f : f; }
float glmLargest(float a, float b) { return b > a ? b : a; }

float glmFitUnitCube(GlmModel* model)
{
    assert(model);
    assert(model->vertices);
    // Nothing to fit: no vertex moves and the factor applied is 1.
    if (model->nverts == 0) return 1.0f;

    const Bounds bounds = scanBounds(model);
    float center[3];
    for (int axis = 0; axis < 3; ++axis) center[axis] = (bounds.max[axis] + bounds.min[axis]) / 2;
    const float scale = 2 / glmLargest(glmLargest(extentOf(bounds, 0), extentOf(bounds, 1)), extentOf(bounds, 2));
    for (unsigned int i = 1; i <= model->nverts; ++i) {
        float* vertex = model->vertices + 3 * size_t(i);
        for (int axis = 0; axis < 3; ++axis) vertex[axis] = (vertex[axis] - center[axis]) * scale;
    }
    return scale;
}

void glmExtents(GlmModel* model, float* dimensions)
{
    assert(model);
    assert(model->vertices);
    assert(dimensions);
    // A model without vertices measures 0 on every axis.
    if (model->nverts == 0) {
        dimensions[0] = dimensions[1] = dimensions[2] = 0;
        return;
    }
    const Bounds bounds = scanBounds(model);
    for (int axis = 0; axis < 3; ++axis) dimensions[axis] = extentOf(bounds, axis);
}

void glmScaleModel(GlmModel* model, float factor)
{
    for (size_t i = 3; i < 3 * (size_t(model->nverts) + 1); ++i) model->vertices[i] *= factor;
}

void glmMoveModel(GlmModel* model, const float* offset)
{
    for (unsigned int i = 1; i <= model->nverts; ++i) {
        float* vertex = model->vertices + 3 * size_t(i);
        for (int axis = 0; axis < 3; ++axis) vertex[axis] += offset[axis];
    }
}

void glmFlipWinding(GlmModel* model)
{
    assert(model);
    for (unsigned int i = 0; i < model->ntris; ++i) {
        GlmTriangle& triangle = model->tris[i];
        std::swap(triangle.vi[0], triangle.vi[2]);
        if (model->nnorms) std::swap(triangle.ni[0], triangle.ni[2]);
        if (model->nuvs) std::swap(triangle.ti[0], triangle.ti[2]);
    }
    for (size_t i = 3; i < 3 * (size_t(model->nfacets) + 1); ++i) model->facetnorms[i] = -model->facetnorms[i];
    for (size_t i = 3; i < 3 * (size_t(model->nnorms) + 1); ++i) model->normals[i] = -model->normals[i];
}

// ============================================================================
// Normals
// ============================================================================

#include <cmath>

namespace {

// The crease angle is converted with the single-precision pi, which lies a
// little above pi: 90 degrees gives a threshold just below 0.
constexpr float kSinglePi = 3.14159265358979323846f;

const float* facetNormalOf(const GlmModel* model, const GlmTriangle& triangle)
{
    return model->facetnorms + 3 * size_t(triangle.fi);
}

void copyVector(float* to, const float* from)
{
    to[0] = from[0];
    to[1] = from[1];
    to[2] = from[2];
}

// The corners (3 * triangle + k) at each vertex, grouped by vertex: those of
// vertex v are corners[first[v]] ... corners[first[v + 1] - 1], highest
// triangle (and within it highest k) first. Two counting passes, no lists.
struct CornersByVertex {
    OwnedArray<uint32_t> first;
    OwnedArray<uint32_t> corners;
};

CornersByVertex gatherCorners(const GlmModel* model)
{
    CornersByVertex index{OwnedArray<uint32_t>(allocateArray<uint32_t>(size_t(model->nverts) + 2, "glmVertexNormals")),
                          OwnedArray<uint32_t>(allocateArray<uint32_t>(3 * size_t(model->ntris), "glmVertexNormals"))};
    uint32_t* first = index.first.get();
    for (unsigned int t = 0; t < model->ntris; ++t)
        for (int k = 0; k < 3; ++k) ++first[model->tris[t].vi[k]];
    // first[v] becomes the end of v's run, then walks back to its start as
    // the corners are placed from the back in ascending corner order.
    uint32_t end = 0;
    for (size_t v = 0; v <= size_t(model->nverts) + 1; ++v) first[v] = end += first[v];
    for (unsigned int t = 0; t < model->ntris; ++t)
        for (unsigned int k = 0; k < 3; ++k) index.corners[--first[model->tris[t].vi[k]]] = 3 * t + k;
    return index;
}

// The smoothing itself; allocates everything before it changes the model.
void smoothNormals(GlmModel* model, float cosAngle)
{
    const CornersByVertex index = gatherCorners(model);
    // Sized for the worst case, one normal per corner, and shrunk at the end.
    OwnedArray<float> normals(allocateArray<float>(3 * (3 * size_t(model->ntris) + 1), "glmVertexNormals"));
    const uint32_t* first = index.first.get();
    const uint32_t* corners = index.corners.get();

    uint32_t next = 1;
    for (size_t v = 1; v <= model->nverts; ++v) {
        if (first[v] == first[v + 1]) {
            std::fputs("glmVertexNormals(): vertex w/o a triangle\n", stderr);
            continue;
        }
        // Every facet is compared with the reference facet only.
        const float* reference = facetNormalOf(model, model->tris[corners[first[v]] / 3]);
        float sum[3] = {0, 0, 0};
        bool any = false;
        for (uint32_t n = first[v]; n < first[v + 1]; ++n) {
            const float* facet = facetNormalOf(model, model->tris[corners[n] / 3]);
            if (glmDotProduct(facet, reference) > cosAngle) {
                for (int axis = 0; axis < 3; ++axis) sum[axis] += facet[axis];
                any = true;
            }
        }
        uint32_t averaged = 0;
        if (any) {
            glmUnitVector(sum);
            copyVector(normals.get() + 3 * size_t(next), sum);
            averaged = next++;
        }
        // Each corner sets its own ni, so a triangle naming v twice gets a
        // valid index at both corners.
        for (uint32_t n = first[v]; n < first[v + 1]; ++n) {
            GlmTriangle& triangle = model->tris[corners[n] / 3];
            const float* facet = facetNormalOf(model, triangle);
            unsigned int& ni = triangle.ni[corners[n] % 3];
            if (glmDotProduct(facet, reference) > cosAngle) {
                ni = averaged;
            } else {
                copyVector(normals.get() + 3 * size_t(next), facet);
                ni = next++;
            }
        }
    }

    // Shrinking in place keeps the untouched tail of the worst-case array
    // from ever being paged in; should it fail, the larger block serves.
    float* worst = normals.release();
    float* exact = static_cast<float*>(std::realloc(worst, 3 * sizeof(float) * next));
    std::free(model->normals);
    model->normals = exact ? exact : worst;
    model->nnorms = next - 1;
}

} // namespace

void glmCrossProduct(const float* u, const float* v, float* n)
{
    assert(u);
    assert(v);
    assert(n);
    n[0] = u[1] * v[2] - u[2] * v[1];
    n[1] = u[2] * v[0] - u[0] * v[2];
    n[2] = u[0] * v[1] - u[1] * v[0];
}

void glmUnitVector(float* v)
{
    assert(v);
    const float length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    v[0] /= length;
    v[1] /= length;
    v[2] /= length;
}

float glmDotProduct(const float* u, const float* v)
{
    assert(u);
    assert(v);
    return u[0] * v[0] + u[1] * v[1] + u[2] * v[2];
}

void glmComputeFacetNormals(GlmModel* model)
{
    assert(model);
    assert(model->vertices);
    try {
        float* facetnorms = allocateArray<float>(3 * (size_t(model->ntris) + 1), "glmComputeFacetNormals");
        for (unsigned int i = 0; i < model->ntris; ++i) {
            GlmTriangle& triangle = model->tris[i];
            triangle.fi = i + 1;
            const float* a = model->vertices + 3 * size_t(triangle.vi[0]);
            const float* b = model->vertices + 3 * size_t(triangle.vi[1]);
            const float* c = model->vertices + 3 * size_t(triangle.vi[2]);
            const float u[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
            const float v[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
            float* normal = facetnorms + 3 * (size_t(i) + 1);
            glmCrossProduct(u, v, normal);
            glmUnitVector(normal);
        }
        std::free(model->facetnorms);
        model->facetnorms = facetnorms;
        model->nfacets = model->ntris;
    } catch (const Abort&) {
    }
}

void glmVertexNormals(GlmModel* model, float angle)
{
    assert(model);
    assert(model->facetnorms);
    const float cosAngle = static_cast<float>(std::cos(angle * static_cast<double>(kSinglePi) / 180.0));
    try {
        smoothNormals(model, cosAngle);
    } catch (const Abort&) {
    }
}

// ============================================================================
// Texture coordinates
// ============================================================================

namespace {

using TriangleIndices = unsigned int[3];

// Sets the texture indices of every grouped triangle to its vertex (vi) or
// normal (ni) indices.
void pointTexCoords(GlmModel* model, TriangleIndices GlmTriangle::*from)
{
    for (const GlmGroup* group = model->grps; group; group = group->next) {
        for (unsigned int i = 0; i < group->ntris; ++i) {
            GlmTriangle& triangle = model->tris[group->tris[i]];
            for (int k = 0; k < 3; ++k) triangle.ti[k] = (triangle.*from)[k];
        }
    }
}

void replaceTexCoords(GlmModel* model, float* uvs, unsigned int count)
{
    std::free(model->uvs);
    model->uvs = uvs;
    model->nuvs = count;
}

} // namespace

void glmPlanarTexCoords(GlmModel* model)
{
    assert(model);
    try {
        float dimensions[3];
        glmExtents(model, dimensions);
        float* uvs = allocateArray<float>(2 * (size_t(model->nverts) + 1), "glmPlanarTexCoords");
        const float scale = 2 / glmAbsValue(glmLargest(glmLargest(dimensions[0], dimensions[1]), dimensions[2]));
        for (unsigned int i = 1; i <= model->nverts; ++i) {
            const float* vertex = model->vertices + 3 * size_t(i);
            const float a = scale * vertex[0];
            const float b = scale * vertex[2];
            uvs[2 * size_t(i) + 0] = static_cast<float>((a + 1.0) / 2.0);
            uvs[2 * size_t(i) + 1] = static_cast<float>((b + 1.0) / 2.0);
        }
        replaceTexCoords(model, uvs, model->nverts);
        pointTexCoords(model, &GlmTriangle::vi);
    } catch (const Abort&) {
    }
}

void glmSphereTexCoords(GlmModel* model)
{
    assert(model);
    assert(model->normals);
    try {
        float* uvs = allocateArray<float>(2 * (size_t(model->nnorms) + 1), "glmSphereTexCoords");
        for (unsigned int i = 1; i <= model->nnorms; ++i) {
            const float* normal = model->normals + 3 * size_t(i);
            const float x = normal[0], y = normal[1], z = normal[2];
            const float r = std::sqrt(z * z + y * y);
            const float rho = std::sqrt(r * r + x * x);
            float theta = 0, phi = 0;
            if (r != 0) {
                // The two half-pi constants differ in their last bits; the
                // texture seams depend on exactly these values.
                phi = x == 0 ? 1.5707963705062866f : static_cast<float>(std::acos(static_cast<double>(x / rho)));
                theta = y == 0 ? 1.5707961320877075f
                               : static_cast<float>(std::asin(static_cast<double>(y / r)) + 1.570796325);
            }
            uvs[2 * size_t(i) + 0] = static_cast<float>(theta / 3.14159265);
            uvs[2 * size_t(i) + 1] = static_cast<float>(phi / 3.14159265);
        }
        replaceTexCoords(model, uvs, model->nnorms);
        pointTexCoords(model, &GlmTriangle::ni);
    } catch (const Abort&) {
    }
}

// ============================================================================
// Welding
// ============================================================================

namespace {

// A hash grid over the representatives found so far. Cells are h wide on
// each axis, h a power of two of at least 4 * epsilon, so x / h is exact and
// a match lies less than epsilon / h (a quarter cell at most) away: in the
// vector's own cell and, on each axis where the vector lies that close to a
// border, in the cell beyond it. Mostly one or two cells to search; wider
// cells would hold too many representatives where vertices lie close.
// Cells hash to buckets, each heading a list of its representatives.
struct WeldLink {
    uint32_t next;   // the previous representative of the same bucket, or 0
    uint32_t tag;    // of its cell: other cells of the bucket are skipped
};

struct WeldGrid {
    double scale;                // 1 / h
    double reach;                // epsilon / h, exact
    uint64_t mask;               // buckets - 1
    OwnedArray<uint32_t> heads;  // per bucket, its newest representative or 0
    OwnedArray<WeldLink> links;  // per representative
};

// A full avalanche: cell coordinates are whole numbers, whose doubles differ
// only in their top bits.
uint64_t mixBits(uint64_t bits)
{
    bits ^= bits >> 33;
    bits *= 0xff51afd7ed558ccdu;
    bits ^= bits >> 33;
    bits *= 0xc4ceb9fe1a85ec53u;
    bits ^= bits >> 33;
    return bits;
}

// Its low bits choose the bucket, its high bits are the cell's tag.
uint64_t hashCell(const double cell[3])
{
    uint64_t hash = 0;
    for (int axis = 0; axis < 3; ++axis) {
        uint64_t bits;
        std::memcpy(&bits, &cell[axis], sizeof bits);
        hash = mixBits(hash ^ bits);
    }
    return hash;
}

uint32_t tagOf(uint64_t hash) { return static_cast<uint32_t>(hash >> 32); }

// An infinite or not-a-number component matches nothing.
bool isFiniteVector(const float* vector)
{
    return std::isfinite(vector[0]) && std::isfinite(vector[1]) && std::isfinite(vector[2]);
}

// Vectors 1 ... count in order: each joins the lowest-numbered representative
// within epsilon (glmNearlyEqual) or becomes the next one, copied to
// unique[j]. Writes each vector's representative to representative[i] and
// returns their number. unique may be vectors itself: no copy overtakes the
// reading.
uint32_t weldVectors(const float* vectors, uint32_t count, float epsilon, float* unique, uint32_t* representative)
{
    uint32_t stored = 0;
    const auto store = [&](const float* vector) {
        copyVector(unique + 3 * (size_t(++stored)), vector);
        return stored;
    };
    // Nothing is strictly closer than 0 (or than not-a-number).
    if (!(epsilon > 0)) {
        for (uint32_t i = 1; i <= count; ++i) {
            float vector[3];
            copyVector(vector, vectors + 3 * size_t(i));
            representative[i] = store(vector);
        }
        return stored;
    }

    // Sized once: at least a bucket for each finite vector.
    uint64_t finite = 0;
    for (uint32_t i = 1; i <= count; ++i) finite += isFiniteVector(vectors + 3 * size_t(i));
    uint64_t buckets = 64;
    while (buckets < finite) buckets *= 2;
    WeldGrid grid{0, 0, buckets - 1, OwnedArray<uint32_t>(allocateArray<uint32_t>(buckets, "glmMergeVectors")),
                  OwnedArray<WeldLink>(allocateArray<WeldLink>(size_t(count) + 1, "glmMergeVectors"))};
    int exponent = 0;
    std::frexp(4.0 * epsilon, &exponent); // 4 * epsilon < 2^exponent
    grid.scale = std::isinf(epsilon) ? 0.0 : std::ldexp(1.0, -exponent);
    grid.reach = std::isinf(epsilon) ? 0.0 : epsilon * grid.scale;

    for (uint32_t i = 1; i <= count; ++i) {
        float vector[3];
        copyVector(vector, vectors + 3 * size_t(i));
        if (!isFiniteVector(vector)) {
            representative[i] = store(vector);
            continue;
        }
        double cell[3];
        double toward[3];        // the neighbouring cell to search on each axis
        unsigned int spread = 0; // the axes where there is one
        for (int axis = 0; axis < 3; ++axis) {
            const double q = vector[axis] * grid.scale;
            cell[axis] = std::floor(q) + 0.0; // no -0 beside +0
            // Rounding of the sum can only add a cell, never miss one.
            const double within = q - cell[axis];
            toward[axis] = within < grid.reach ? -1.0 : within + grid.reach >= 1 ? 1.0 : 0.0;
            if (toward[axis] != 0) spread |= 1u << axis;
        }

        uint32_t match = 0;
        for (unsigned int corner = 0; corner < 8; ++corner) {
            if (corner & ~spread) continue;
            double probe[3];
            for (int axis = 0; axis < 3; ++axis) probe[axis] = cell[axis] + ((corner >> axis) & 1 ? toward[axis] : 0.0);
            const uint64_t hash = hashCell(probe);
            // Newest first: the last match met is the lowest-numbered.
            for (uint32_t r = grid.heads[hash & grid.mask]; r != 0; r = grid.links[r].next) {
                if (grid.links[r].tag == tagOf(hash) && (match == 0 || r < match) &&
                    glmNearlyEqual(vector, unique + 3 * size_t(r), epsilon))
                    match = r;
            }
        }
        if (match == 0) {
            match = store(vector);
            const uint64_t hash = hashCell(cell);
            uint32_t& head = grid.heads[hash & grid.mask];
            grid.links[match] = {head, tagOf(hash)};
            head = match;
        }
        representative[i] = match;
    }
    return stored;
}

} // namespace

int glmNearlyEqual(const float* a, const float* b, float epsilon)
{
    return glmAbsValue(a[0] - b[0]) < epsilon && glmAbsValue(a[1] - b[1]) < epsilon &&
           glmAbsValue(a[2] - b[2]) < epsilon;
}

float* glmMergeVectors(float* vectors, unsigned int* count, float epsilon)
{
    try {
        const size_t elements = size_t(*count) + 1;
        OwnedArray<float> unique(allocateArray<float>(3 * elements, "glmMergeVectors"));
        std::memcpy(unique.get(), vectors, 3 * elements * sizeof(float));
        const OwnedArray<uint32_t> representative(allocateArray<uint32_t>(elements, "glmMergeVectors"));
        const uint32_t stored = weldVectors(vectors, *count, epsilon, unique.get(), representative.get());
        for (size_t i = 1; i < elements; ++i) vectors[3 * i] = static_cast<float>(representative[i]);
        *count = stored;
        return unique.release();
    } catch (const Abort&) {
        return nullptr;
    }
}

void glmMergeVertices(GlmModel* model, float epsilon)
{
    try {
        // Indices travel in their own array, not in floats, which hold
        // integers exactly only up to 2^24.
        const OwnedArray<uint32_t> representative(allocateArray<uint32_t>(size_t(model->nverts) + 1, "glmMergeVertices"));
        // The representatives are gathered at the front of the vertex array
        // itself, which then shrinks to them.
        const uint32_t stored = weldVectors(model->vertices, model->nverts, epsilon, model->vertices, representative.get());
        for (unsigned int i = 0; i < model->ntris; ++i)
            for (int k = 0; k < 3; ++k) model->tris[i].vi[k] = representative[model->tris[i].vi[k]];
        model->nverts = stored;
        float* shrunk = static_cast<float*>(std::realloc(model->vertices, 3 * sizeof(float) * (size_t(stored) + 1)));
        if (shrunk) model->vertices = shrunk;
    } catch (const Abort&) {
    }
}

// ============================================================================
// Images
// ============================================================================

#include <cerrno>

namespace {

// Larger images are refused before anything is allocated.
constexpr unsigned long long kMaxImageBytes = 1ull << 32; // 4 GiB

// Header numbers beyond this are saturated: they are refused anyway.
constexpr long long kHugeNumber = 1000000000000ll;

struct CloseFile {
    void operator()(FILE* file) const { std::fclose(file); }
};

bool isHeaderBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool isHeaderDigit(char c) { return c >= '0' && c <= '9'; }

// Reads up to wanted decimal integers from line as "%d %d %d" would, but
// saturated instead of wrapped; returns how many it read.
int readHeaderNumbers(const char* line, long long* numbers, int wanted)
{
    int found = 0;
    while (found < wanted) {
        while (isHeaderBlank(*line)) ++line;
        const bool negative = *line == '-';
        if (*line == '-' || *line == '+') ++line;
        if (!isHeaderDigit(*line)) break;
        long long value = 0;
        for (; isHeaderDigit(*line); ++line) value = std::min(value * 10 + (*line - '0'), kHugeNumber);
        numbers[found++] = negative ? -value : value;
    }
    return found;
}

} // namespace

unsigned char* glmLoadPPM(const char* filename, int* width, int* height)
{
    const std::unique_ptr<FILE, CloseFile> file(std::fopen(filename, "rb"));
    if (!file) {
        std::fprintf(stderr, "%s: %s\n", filename, std::strerror(errno));
        return nullptr;
    }
    // Lines are read in pieces of at most 69 characters; the rest of a longer
    // line is a header line of its own.
    char line[70];
    if (!std::fgets(line, sizeof line, file.get()) || std::strncmp(line, "P6", 2) != 0) {
        std::fprintf(stderr, "%s: Not a raw PPM file\n", filename);
        return nullptr;
    }
    long long numbers[3]; // width, height, maximum value (read, not used)
    for (int found = 0; found < 3;) {
        if (!std::fgets(line, sizeof line, file.get())) {
            std::fprintf(stderr, "%s: PPM header ends before width, height and maximum value\n", filename);
            return nullptr;
        }
        if (line[0] != '#') found += readHeaderNumbers(line, numbers + found, 3 - found);
    }
    const long long columns = numbers[0], rows = numbers[1];
    if (columns <= 0 || rows <= 0) {
        std::fprintf(stderr, "%s: PPM width and height must be positive\n", filename);
        return nullptr;
    }
    if (static_cast<unsigned long long>(columns) > kMaxImageBytes / 3 / static_cast<unsigned long long>(rows)) {
        std::fprintf(stderr, "%s: PPM image larger than 4 GiB\n", filename);
        return nullptr;
    }
    const size_t bytes = static_cast<size_t>(columns) * static_cast<size_t>(rows) * 3;
    // Zero-filled: what a short file leaves unread stays black.
    unsigned char* pixels = static_cast<unsigned char*>(std::calloc(bytes, 1));
    if (!pixels) {
        std::fprintf(stderr, "%s: out of memory for the PPM image\n", filename);
        return nullptr;
    }
    static_cast<void>(std::fread(pixels, 1, bytes, file.get()));
    *width = static_cast<int>(columns);
    *height = static_cast<int>(rows);
    return pixels;
}
