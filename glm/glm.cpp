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

namespace {

// Drops each flag the model cannot serve, warning about it on every call,
// and settles the two conflicts: smooth wins over flat, material over colour.
unsigned int reconcileDrawMode(const GlmModel* model, unsigned int mode)
{
    if ((mode & DRAW_FLAT) && !model->facetnorms) {
        std::printf("glmDraw() warning: flat render mode requested with no facet normals defined.\n");
        mode &= ~DRAW_FLAT;
    }
    if ((mode & DRAW_SMOOTH) && !model->normals) {
        std::printf("glmDraw() warning: smooth render mode requested with no normals defined.\n");
        mode &= ~DRAW_SMOOTH;
    }
    if ((mode & DRAW_TEXTURE) && !model->uvs) {
        std::printf("glmDraw() warning: texture render mode requested with no texture coordinates defined.\n");
        mode &= ~DRAW_TEXTURE;
    }
    if ((mode & DRAW_FLAT) && (mode & DRAW_SMOOTH)) {
        std::printf("glmDraw() warning: flat render mode requested and smooth render mode requested (using smooth).\n");
        mode &= ~DRAW_FLAT;
    }
    if ((mode & DRAW_COLOR) && !model->mtls) {
        std::printf("glmDraw() warning: color render mode requested with no materials defined.\n");
        mode &= ~DRAW_COLOR;
    }
    if ((mode & DRAW_MATERIAL) && !model->mtls) {
        std::printf("glmDraw() warning: material render mode requested with no materials defined.\n");
        mode &= ~DRAW_MATERIAL;
    }
    if ((mode & DRAW_COLOR) && (mode & DRAW_MATERIAL)) {
        std::printf("glmDraw() warning: color and material render mode requested using only material mode.\n");
        mode &= ~DRAW_COLOR;
    }
    return mode;
}

// Applies a group's material to both faces, as fixed-function lighting wants it.
void applyMaterial(const GlmMaterial& material)
{
    glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, material.ambient);
    glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, material.diffuse);
    glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, material.specular);
    glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, material.shininess);
}

// Sends one triangle's corners: normal, then texture coordinate, then vertex.
void sendTriangle(const GlmModel* model, const GlmTriangle& triangle, unsigned int mode)
{
    if (mode & DRAW_FLAT) glNormal3fv(&model->facetnorms[3 * triangle.fi]);
    for (int k = 0; k < 3; ++k) {
        if (mode & DRAW_SMOOTH) glNormal3fv(&model->normals[3 * triangle.ni[k]]);
        if (mode & DRAW_TEXTURE) glTexCoord2fv(&model->uvs[2 * triangle.ti[k]]);
        glVertex3fv(&model->vertices[3 * triangle.vi[k]]);
    }
}

} // namespace

void glmDraw(GlmModel* model, unsigned int mode)
{
    assert(model);
    assert(model->vertices);
    mode = reconcileDrawMode(model, mode);

    if (mode & DRAW_COLOR) glEnable(GL_COLOR_MATERIAL);
    else if (mode & DRAW_MATERIAL) glDisable(GL_COLOR_MATERIAL);

    // Filled: one block per group. Wire: one closed loop per triangle.
    for (const GlmGroup* group = model->grps; group; group = group->next) {
        if (mode & DRAW_MATERIAL) applyMaterial(model->mtls[group->material]);
        if (mode & DRAW_COLOR) glColor3fv(model->mtls[group->material].diffuse);
        if (!(mode & DRAW_WIRE)) glBegin(GL_TRIANGLES);
        for (unsigned int i = 0; i < group->ntris; ++i) {
            if (mode & DRAW_WIRE) glBegin(GL_LINE_LOOP);
            sendTriangle(model, model->tris[group->tris[i]], mode);
            if (mode & DRAW_WIRE) glEnd();
        }
        if (!(mode & DRAW_WIRE)) glEnd();
    }
}

unsigned int glmCompileList(GlmModel* model, unsigned int mode)
{
    // Without a list to record into, glmDraw would draw on the spot instead.
    const GLuint list = glGenLists(1);
    if (list == 0) return 0;
    glNewList(list, GL_COMPILE);
    glmDraw(model, mode);
    glEndList();
    return list;
}

// ============================================================================
// Writing
// ============================================================================

void glmWriteOBJ(GlmModel* model, const char* filename, unsigned int mode) { (void)model; (void)filename; (void)mode; }
void glmWriteMTL(GlmModel* model, const char* modelpath, const char* mtllibname) { (void)model; (void)modelpath; (void)mtllibname; }

// ============================================================================
// Transforms
// ============================================================================

float glmAbsValue(float f) { return f < 0 ? -f : f; }
float glmLargest(float a, float b) { return b > a ? b : a; }
float glmFitUnitCube(GlmModel* model) { (void)model; return 0; }
void glmExtents(GlmModel* model, float* dimensions) { (void)model; (void)dimensions; }
void glmScaleModel(GlmModel* model, float factor) { (void)model; (void)factor; }
void glmMoveModel(GlmModel* model, const float* offset) { (void)model; (void)offset; }
void glmFlipWinding(GlmModel* model) { (void)model; }

// ============================================================================
// Normals
// ============================================================================

void glmCrossProduct(const float* u, const float* v, float* n) { (void)u; (void)v; (void)n; }
void glmUnitVector(float* v) { (void)v; }
float glmDotProduct(const float* u, const float* v) { (void)u; (void)v; return 0; }
void glmComputeFacetNormals(GlmModel* model) { (void)model; }
void glmVertexNormals(GlmModel* model, float angle) { (void)model; (void)angle; }

// ============================================================================
// Texture coordinates
// ============================================================================

void glmPlanarTexCoords(GlmModel* model) { (void)model; }
void glmSphereTexCoords(GlmModel* model) { (void)model; }

// ============================================================================
// Welding
// ============================================================================

int glmNearlyEqual(const float* a, const float* b, float epsilon) { (void)a; (void)b; (void)epsilon; return 0; }
float* glmMergeVectors(float* vectors, unsigned int* count, float epsilon) { (void)vectors; (void)count; (void)epsilon; return nullptr; }
void glmMergeVertices(GlmModel* model, float epsilon) { (void)model; (void)epsilon; }

// ============================================================================
// Images
// ============================================================================

unsigned char* glmLoadPPM(const char* filename, int* width, int* height) { (void)filename; (void)width; (void)height; return nullptr; }
