// Models built by hand in the library's own layout: 1-based arrays whose
// element 0 is zero, everything from malloc, so the library may free or
// replace any part and glmReleaseModel releases the whole.
#pragma once

#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "glm/glm.h"

using Vec2 = std::array<float, 2>;
using Vec3 = std::array<float, 3>;
using Corners = std::array<unsigned int, 3>;

// A 1-based malloc'ed array holding items at elements 1 ... n.
template <size_t N>
float* oneBased(const std::vector<std::array<float, N>>& items)
{
    float* array = static_cast<float*>(std::calloc((items.size() + 1) * N, sizeof(float)));
    for (size_t i = 0; i < items.size(); ++i) std::memcpy(array + N * (i + 1), items[i].data(), N * sizeof(float));
    return array;
}

// Element i (1-based) of a 3-float array.
inline Vec3 elementOf(const float* array, unsigned int i)
{
    return {array[3 * i], array[3 * i + 1], array[3 * i + 2]};
}

// Puts a new group at the head of the list, as the reader does.
inline GlmGroup* addGroup(GlmModel* model, const char* name, const std::vector<unsigned int>& tris,
                          unsigned int material = 0)
{
    GlmGroup* group = static_cast<GlmGroup*>(std::calloc(1, sizeof(GlmGroup)));
    group->name = strdup(name);
    group->ntris = static_cast<unsigned int>(tris.size());
    group->tris = static_cast<unsigned int*>(std::calloc(tris.size() + 1, sizeof(unsigned int)));
    std::memcpy(group->tris, tris.data(), tris.size() * sizeof(unsigned int));
    group->material = material;
    group->next = model->grps;
    model->grps = group;
    ++model->ngrps;
    return group;
}

// A model of these vertices and triangles (vi only), every triangle in the
// group "default" unless grouped is false.
inline GlmModel* makeModel(const std::vector<Vec3>& vertices, const std::vector<Corners>& triangles,
                           bool grouped = true)
{
    GlmModel* model = static_cast<GlmModel*>(std::calloc(1, sizeof(GlmModel)));
    model->path = strdup("hand.obj");
    model->nverts = static_cast<unsigned int>(vertices.size());
    model->vertices = oneBased(vertices);
    model->ntris = static_cast<unsigned int>(triangles.size());
    model->tris = static_cast<GlmTriangle*>(std::calloc(triangles.size() + 1, sizeof(GlmTriangle)));
    std::vector<unsigned int> all;
    for (size_t i = 0; i < triangles.size(); ++i) {
        for (int k = 0; k < 3; ++k) model->tris[i].vi[k] = triangles[i][k];
        all.push_back(static_cast<unsigned int>(i));
    }
    if (grouped) addGroup(model, "default", all);
    return model;
}

// Appends a material with these colours (alpha 1) and shininess.
inline void addMaterial(GlmModel* model, const char* name, Vec3 ambient, Vec3 diffuse, Vec3 specular,
                        float shininess)
{
    model->mtls = static_cast<GlmMaterial*>(std::realloc(model->mtls, (model->nmtls + 1) * sizeof(GlmMaterial)));
    GlmMaterial& material = model->mtls[model->nmtls++];
    std::memset(&material, 0, sizeof material);
    material.name = strdup(name);
    for (int i = 0; i < 3; ++i) {
        material.ambient[i] = ambient[i];
        material.diffuse[i] = diffuse[i];
        material.specular[i] = specular[i];
    }
    material.ambient[3] = material.diffuse[3] = material.specular[3] = 1;
    material.shininess = shininess;
}

// Releases a hand-built model the way glmReleaseModel does.
inline void freeModel(GlmModel* model)
{
    std::free(model->path);
    std::free(model->mtllib);
    std::free(model->vertices);
    std::free(model->normals);
    std::free(model->uvs);
    std::free(model->facetnorms);
    std::free(model->tris);
    for (unsigned int i = 0; i < model->nmtls; ++i) std::free(model->mtls[i].name);
    std::free(model->mtls);
    while (GlmGroup* group = model->grps) {
        model->grps = group->next;
        std::free(group->name);
        std::free(group->tris);
        std::free(group);
    }
    std::free(model);
}

struct ModelRelease {
    void operator()(GlmModel* model) const { freeModel(model); }
};
// Owns a hand-built model for the length of a test.
using HandModel = std::unique_ptr<GlmModel, ModelRelease>;

// Whether the OBJ reader's functions (glmReadOBJ, glmDirectoryOf, which
// places MTL files) are in the library yet: until then the tests that need
// them are skipped, saying so.
inline bool readerBuilt()
{
    char* directory = glmDirectoryOf("a/b");
    const bool built = directory != nullptr;
    std::free(directory);
    return built;
}
#define SKIP_UNTIL_READER_BUILT() \
    if (!readerBuilt()) GTEST_SKIP() << "needs the OBJ reader's glmDirectoryOf and glmReadOBJ"
