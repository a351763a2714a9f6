// Transforms: fitting into the unit cube, measuring, scaling, moving and
// reversing the winding. See glm.h for the interface.

// Assertions guard the library's preconditions in every build type.
#undef NDEBUG
#include <cassert>

#include <utility>

#include "glm/internal.h"

using namespace glm_detail;

namespace {

// Largest and smallest coordinate per axis over vertices 1 ... nverts.
struct Bounds {
    float max[3];
    float min[3];
};

Bounds scanBounds(const GlmModel* model)
{
    Bounds bounds;
    for (size_t axis = 0; axis < 3; ++axis) bounds.max[axis] = bounds.min[axis] = model->vertices[3 + axis];
    for (unsigned int i = 1; i <= model->nverts; ++i) {
        for (size_t axis = 0; axis < 3; ++axis) {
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
    assert(model);
    assert(model->vertices);
    for (size_t i = 3; i < 3 * (size_t(model->nverts) + 1); ++i) model->vertices[i] *= factor;
}

void glmMoveModel(GlmModel* model, const float* offset)
{
    assert(model);
    assert(model->vertices);
    assert(offset);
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
