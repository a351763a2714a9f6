// Models built by hand in memory, laid out as the reader lays them out
// (malloc'ed, 1-based arrays with an empty element 0), so drawing can be
// tested without a file; glmReleaseModel releases them.
#pragma once

#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "glm/glm.h"

struct HandGroup {
    const char* name;
    unsigned int material;
    std::vector<unsigned int> tris;  // positions into the model's tris
};

// A malloc'ed 1-based copy of values, count elements of width floats each.
inline float* oneBased(const std::vector<float>& values, unsigned int width, unsigned int* count = nullptr)
{
    float* array = static_cast<float*>(std::calloc(values.size() + width, sizeof(float)));
    std::memcpy(array + width, values.data(), values.size() * sizeof(float));
    if (count) *count = static_cast<unsigned int>(values.size() / width);
    return array;
}

inline char* ownedCopy(const char* text)
{
    char* copy = static_cast<char*>(std::malloc(std::strlen(text) + 1));
    std::strcpy(copy, text);
    return copy;
}

// Vertices as x, y, z per vertex (vertex 1 first); groups in list order, head first.
inline GlmModel* buildModel(const std::vector<float>& vertices, const std::vector<GlmTriangle>& tris,
                            const std::vector<HandGroup>& groups)
{
    GlmModel* model = static_cast<GlmModel*>(std::calloc(1, sizeof(GlmModel)));
    model->path = ownedCopy("hand.obj");
    model->vertices = oneBased(vertices, 3, &model->nverts);
    model->ntris = static_cast<unsigned int>(tris.size());
    model->tris = static_cast<GlmTriangle*>(std::calloc(tris.size() + 1, sizeof(GlmTriangle)));
    if (!tris.empty()) std::memcpy(model->tris, tris.data(), tris.size() * sizeof(GlmTriangle));
    GlmGroup** link = &model->grps;
    for (const HandGroup& g : groups) {
        GlmGroup* group = static_cast<GlmGroup*>(std::calloc(1, sizeof(GlmGroup)));
        group->name = ownedCopy(g.name);
        group->material = g.material;
        group->ntris = static_cast<unsigned int>(g.tris.size());
        group->tris = static_cast<unsigned int*>(std::calloc(g.tris.size() + 1, sizeof(unsigned int)));
        if (!g.tris.empty()) std::memcpy(group->tris, g.tris.data(), g.tris.size() * sizeof(unsigned int));
        *link = group;
        link = &group->next;
        ++model->ngrps;
    }
    return model;
}

struct HandMaterial {
    const char* name;
    float diffuse[4], ambient[4], specular[4];
    float shininess;
};

// Gives the model a material table, names copied.
inline void addMaterials(GlmModel* model, const std::vector<HandMaterial>& materials)
{
    model->nmtls = static_cast<unsigned int>(materials.size());
    model->mtls = static_cast<GlmMaterial*>(std::calloc(materials.size(), sizeof(GlmMaterial)));
    for (size_t i = 0; i < materials.size(); ++i) {
        GlmMaterial& m = model->mtls[i];
        m.name = ownedCopy(materials[i].name);
        std::memcpy(m.diffuse, materials[i].diffuse, sizeof m.diffuse);
        std::memcpy(m.ambient, materials[i].ambient, sizeof m.ambient);
        std::memcpy(m.specular, materials[i].specular, sizeof m.specular);
        m.shininess = materials[i].shininess;
    }
}

// ---- Models by vertex and corner lists, for the geometry operations ----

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
    if (!tris.empty()) std::memcpy(group->tris, tris.data(), tris.size() * sizeof(unsigned int));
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

struct ModelRelease {
    void operator()(GlmModel* model) const { glmReleaseModel(model); }
};
// Owns a model, hand-built or read, for the length of a test.
using HandModel = std::unique_ptr<GlmModel, ModelRelease>;
