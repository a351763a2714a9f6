// Normals: facet normals and smoothed vertex normals, and the vector helpers. See glm.h for the interface.

// Assertions guard the library's preconditions in every build type.
#undef NDEBUG
#include <cassert>

#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "glm/internal.h"

using namespace glm_detail;

namespace {

// The crease angle is converted with the single-precision pi, which lies a
// little above pi: 90 degrees gives a threshold just below 0.
constexpr float kSinglePi = 3.14159265358979323846f;

const float* facetNormalOf(const GlmModel* model, const GlmTriangle& triangle)
{
    return model->facetnorms + 3 * size_t(triangle.fi);
}

// The corners (3 * triangle + k) at each vertex, grouped by vertex: those of
// vertex v are corners[first[v]] ... corners[first[v + 1] - 1], highest
// triangle (and within it highest k) first. Two counting passes, no lists.
struct CornersByVertex {
    Owned<uint32_t[]> first;
    Owned<uint32_t[]> corners;
};

CornersByVertex gatherCorners(const GlmModel* model)
{
    CornersByVertex index{Owned<uint32_t[]>(allocateArray<uint32_t>(size_t(model->nverts) + 2, "glmVertexNormals")),
                          Owned<uint32_t[]>(allocateArray<uint32_t>(3 * size_t(model->ntris), "glmVertexNormals"))};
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
    Owned<float[]> normals(allocateArray<float>(3 * (3 * size_t(model->ntris) + 1), "glmVertexNormals"));
    const uint32_t* first = index.first.get();
    const uint32_t* corners = index.corners.get();

    uint32_t next = 1;
    for (size_t v = 1; v <= model->nverts; ++v) {
        if (first[v] == first[v + 1]) {
            warn(stderr, "glmVertexNormals(): vertex w/o a triangle\n");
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
    guard("glmComputeFacetNormals", [&] {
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
    });
}

void glmVertexNormals(GlmModel* model, float angle)
{
    assert(model);
    assert(model->facetnorms);
    const float cosAngle = static_cast<float>(std::cos(angle * static_cast<double>(kSinglePi) / 180.0));
    guard("glmVertexNormals", [&] {
        smoothNormals(model, cosAngle);
    });
}
