// Texture coordinates: planar and spherical generation. See glm.h for the interface.

// Assertions guard the library's preconditions in every build type.
#undef NDEBUG
#include <cassert>

#include <cmath>
#include <cstdlib>

#include "glm/internal.h"

using namespace glm_detail;

namespace {

using TriangleIndices = unsigned int[3];

// Sets the texture indices of every grouped triangle to its vertex (vi) or
// normal (ni) indices.
void pointTexCoords(GlmModel* model, TriangleIndices GlmTriangle::*from)
{
    // Triangles are reached through the groups, so one that belongs to no group keeps its old
    // texture indices.
    for (const GlmGroup* group = model->grps; group; group = group->next) {
        for (unsigned int i = 0; i < group->ntris; ++i) {
            GlmTriangle& triangle = model->tris[group->tris[i]];
            for (int k = 0; k < 3; ++k) triangle.ti[k] = (triangle.*from)[k];
        }
    }
}

// Takes ownership of uvs and frees the old array. count leaves out the unused pair at index 0.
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
    guard("glmPlanarTexCoords", [&] {
        float dimensions[3];
        glmExtents(model, dimensions);
        // Indices start at 1, hence the extra pair; widening to size_t first keeps the product
        // from wrapping at 32 bits.
        float* uvs = allocateArray<float>(2 * (size_t(model->nverts) + 1), "glmPlanarTexCoords");
        // The largest extent is scaled to 2, so a model centred on the origin maps into 0 to 1:
        // with extent 4 the scale is 0.5, and x = 2 gives u = 1, x = -2 gives u = 0.
        const float scale = 2 / glmAbsValue(glmLargest(glmLargest(dimensions[0], dimensions[1]), dimensions[2]));
        for (unsigned int i = 1; i <= model->nverts; ++i) {
            const float* vertex = model->vertices + 3 * size_t(i);
            const float a = scale * vertex[0];
            const float b = scale * vertex[2];
            uvs[2 * size_t(i) + 0] = static_cast<float>((a + 1.0) / 2.0);
            uvs[2 * size_t(i) + 1] = static_cast<float>((b + 1.0) / 2.0);
        }
        replaceTexCoords(model, uvs, model->nverts);
        // Pair i was made from vertex i, so vertex indices serve as texture indices unchanged.
        pointTexCoords(model, &GlmTriangle::vi);
    });
}

void glmSphereTexCoords(GlmModel* model)
{
    assert(model);
    assert(model->normals);
    guard("glmSphereTexCoords", [&] {
        float* uvs = allocateArray<float>(2 * (size_t(model->nnorms) + 1), "glmSphereTexCoords");
        for (unsigned int i = 1; i <= model->nnorms; ++i) {
            const float* normal = model->normals + 3 * size_t(i);
            const float x = normal[0], y = normal[1], z = normal[2];
            const float r = std::sqrt(z * z + y * y);
            const float rho = std::sqrt(r * r + x * x);
            float theta = 0, phi = 0;
            // A normal along the x axis, or a zero one, has r = 0; both angles then stay 0, which
            // avoids dividing by zero.
            if (r != 0) {
                // The two half-pi constants differ in their last bits; the
                // texture seams depend on exactly these values.
                phi = x == 0 ? 1.5707963705062866f : static_cast<float>(std::acos(static_cast<double>(x / rho)));
                theta = y == 0 ? 1.5707961320877075f
                               : static_cast<float>(std::asin(static_cast<double>(y / r)) + 1.570796325);
            }
            // Both angles run from 0 to about pi, so dividing by pi brings them to about 0 to 1:
            // normal (0, 1, 0) has theta pi and phi half pi, giving about (1, 0.5).
            uvs[2 * size_t(i) + 0] = static_cast<float>(theta / 3.14159265);
            uvs[2 * size_t(i) + 1] = static_cast<float>(phi / 3.14159265);
        }
        replaceTexCoords(model, uvs, model->nnorms);
        pointTexCoords(model, &GlmTriangle::ni);
    });
}
