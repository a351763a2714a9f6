// Planar and spherical texture coordinates.
#include <gtest/gtest.h>

#include <cmath>

#include "glm/glm.h"
#include "support/hand_model.h"

namespace {

// Compares the planar and spherical generators of texture coordinates with worked values. Each
// test builds a model whose triangle 0 is in a group and triangle 1 in none, runs one generator,
// then reads back the uv pairs and the texture indices of both triangles. The uv array is
// one-based, so pair i starts at float 2 * i.
Vec2 uvOf(const GlmModel* model, unsigned int i) { return {model->uvs[2 * i], model->uvs[2 * i + 1]}; }

Corners texIndices(const GlmModel* model, unsigned int t)
{
    return {model->tris[t].ti[0], model->tris[t].ti[1], model->tris[t].ti[2]};
}

// Triangle 1 is in no group and must keep its texture indices.
HandModel withUngroupedTriangle(const std::vector<Vec3>& vertices)
{
    HandModel model(makeModel(vertices, {{1, 2, 3}, {3, 2, 1}}, false));
    addGroup(model.get(), "default", {0});
    // Old pairs and index 2 at all six corners are planted first, so that a generator that leaves
    // triangle 0 alone, or touches triangle 1, shows in the indices.
    model->nuvs = 2;
    model->uvs = oneBased<2>({{9, 9}, {8, 8}});
    for (int k = 0; k < 3; ++k) model->tris[0].ti[k] = model->tris[1].ti[k] = 2;
    return model;
}

TEST(PlanarTexCoords, ProjectsXAndZScaledByTheLargestExtent)
{
    struct Case {
        const char* name;
        std::vector<Vec3> vertices;
        std::vector<Vec2> uvs;
    };
    // Worked for the second case: the x extent is |12| + |10| = 22, so x = 10 gives u = (10 * 2/22
    // + 1) / 2 = 21/22 and x = 12 gives 23/22.
    const Case cases[] = {
        // Extents (2, 0.2, 1): scale 1, u = (x + 1) / 2, v = (z + 1) / 2.
        {"symmetric", {{-1, 0, -0.5f}, {1, 0.2f, 0.5f}, {0, 0.1f, 0}}, {{0, 0.25f}, {1, 0.75f}, {0.5f, 0.5f}}},
        // Off the origin: the x extent is 22, scale 2/22, u beyond 1.
        {"off the origin", {{10, 0, 0}, {12, 1, 1}, {11, 0.5f, 0.5f}}, {{21.0f / 22, 0.5f}, {23.0f / 22, 12.0f / 22}, {1, 11.5f / 22}}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        HandModel model = withUngroupedTriangle(test.vertices);
        glmPlanarTexCoords(model.get());
        // One pair per vertex replaces the two planted ones; the loop below relies on this count.
        ASSERT_EQ(model->nuvs, 3u);
        for (unsigned int i = 1; i <= 3; ++i) {
            EXPECT_FLOAT_EQ(uvOf(model.get(), i)[0], test.uvs[i - 1][0]) << i;
            EXPECT_FLOAT_EQ(uvOf(model.get(), i)[1], test.uvs[i - 1][1]) << i;
        }
        EXPECT_EQ(texIndices(model.get(), 0), (Corners{1, 2, 3}));
        EXPECT_EQ(texIndices(model.get(), 1), (Corners{2, 2, 2}));
    }
}

TEST(SphereTexCoords, MapsEachNormalOntoTheListedAngles)
{
    struct Case {
        Vec3 normal;
        Vec2 uv;
    };
    // The sign of z makes no difference: (0, 0.6, 0.8) and (0, 0.6, -0.8) both give u = 0.5 +
    // asin(0.6) / pi = 0.7048.
    const Case cases[] = {
        {{1, 0, 0}, {0, 0}},
        {{-1, 0, 0}, {0, 0}},                  // r = 0 as well
        {{0, 1, 0}, {1, 0.5f}},
        {{0, -1, 0}, {-5.713e-10f, 0.5f}},
        {{0, 0, 1}, {0.49999994f, 0.5f}},
        {{0, 0, -1}, {0.49999994f, 0.5f}},
        {{0.6f, 0.8f, 0}, {1, 0.29516724f}},
        {{0, 0.6f, 0.8f}, {0.7048328f, 0.5f}},
        {{0, 0.6f, -0.8f}, {0.7048328f, 0.5f}},
    };
    std::vector<Vec3> normals;
    for (const Case& test : cases) normals.push_back(test.normal);
    HandModel model = withUngroupedTriangle({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
    // Nine normals against three vertices: the number of pairs must follow the normals.
    model->nnorms = static_cast<unsigned int>(normals.size());
    model->normals = oneBased(normals);
    // Unlike the vertex indices 1, 2, 3, so that texture indices taken from the wrong list would
    // show.
    const Corners ni = {4, 7, 9};
    for (int k = 0; k < 3; ++k) model->tris[0].ni[k] = model->tris[1].ni[k] = ni[k];
    glmSphereTexCoords(model.get());
    ASSERT_EQ(model->nuvs, normals.size());
    for (unsigned int i = 1; i <= model->nuvs; ++i) {
        SCOPED_TRACE(testing::Message() << "normal " << i);
        const Vec2 uv = uvOf(model.get(), i);
        // The tiny expected value is written with four digits only, too few for a comparison in
        // units of the last place, so an absolute bound serves here.
        if (std::abs(cases[i - 1].uv[0]) < 1e-6f) EXPECT_NEAR(uv[0], cases[i - 1].uv[0], 1e-12);
        else EXPECT_FLOAT_EQ(uv[0], cases[i - 1].uv[0]);
        // EXPECT_FLOAT_EQ accepts values up to 4 units in the last place apart and would take 0.5
        // for 0.49999994; the plain comparisons after the loop tell them apart.
        EXPECT_FLOAT_EQ(uv[1], cases[i - 1].uv[1]);
    }
    // Exact where the two half-pi constants show.
    EXPECT_EQ(uvOf(model.get(), 5)[0], 0.49999994f);
    EXPECT_EQ(uvOf(model.get(), 3), (Vec2{1, 0.5f}));
    EXPECT_EQ(texIndices(model.get(), 0), ni);
    EXPECT_EQ(texIndices(model.get(), 1), (Corners{2, 2, 2}));
}

} // namespace
