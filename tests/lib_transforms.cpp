// Model transforms: the |max| + |min| extents, fitting, scaling, moving and
// reversing the winding.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "glm/glm.h"
#include "support/hand_model.h"

namespace {

// One shape with the results expected of glmExtents and glmFitUnitCube. The struct is filled by
// position, so the field order must match the rows of kFitCases.
struct FitCase {
    const char* name;
    std::vector<Vec3> vertices;
    // Per axis |max| + |min|, which equals the true width only where the shape reaches both sides
    // of zero or touches it.
    Vec3 extents;
    // 2 divided by the largest extent: 2 / 6 for the first shape.
    float scale;
    // Each vertex less the middle of its bounding box, times scale. In the first shape x runs from
    // -2 to 4, so the middle is 1 and -2 becomes (-2 - 1) / 3 = -1.
    std::vector<Vec3> fitted;
};

const FitCase kFitCases[] = {
    {"straddling x", {{-2, -1, 0}, {4, 1, 0.5f}}, {6, 2, 0.5f}, 0.33333334f,
     {{-1, -1.0f / 3, -0.25f / 3}, {1, 1.0f / 3, 0.25f / 3}}},
    // Off the origin the extent is larger than the model: x spans 22, not 2.
    {"off the origin", {{10, 0, 0}, {12, 1, 1}}, {22, 1, 1}, 2.0f / 22, {{-1.0f / 11, -1.0f / 22, -1.0f / 22}, {1.0f / 11, 1.0f / 22, 1.0f / 22}}},
    {"single vertex", {{3, 0, 0}}, {6, 0, 0}, 1.0f / 3, {{0, 0, 0}}},
};

TEST(Transforms, ExtentsAndFitOnTheListedShapes)
{
    for (const FitCase& test : kFitCases) {
        SCOPED_TRACE(test.name);
        HandModel model(makeModel(test.vertices, {}));
        // A sum of absolute values cannot be -1, so an axis left unwritten would show.
        float extents[3] = {-1, -1, -1};
        glmExtents(model.get(), extents);
        for (int axis = 0; axis < 3; ++axis) EXPECT_FLOAT_EQ(extents[axis], test.extents[axis]) << axis;
        // The fit changes the vertices in place, so the extents have to be read before it.
        EXPECT_FLOAT_EQ(glmFitUnitCube(model.get()), test.scale);
        for (unsigned int i = 1; i <= model->nverts; ++i) {
            const Vec3 vertex = elementOf(model->vertices, i);
            // An absolute tolerance, because some expected coordinates are 0, where a relative
            // comparison would allow almost no rounding error.
            for (int axis = 0; axis < 3; ++axis) EXPECT_NEAR(vertex[axis], test.fitted[i - 1][axis], 1e-6) << i << " " << axis;
        }
    }
}

TEST(Transforms, ModelWithoutVerticesIsLeftAlone)
{
    HandModel model(makeModel({}, {}));
    float extents[3] = {-1, -1, -1};
    glmExtents(model.get(), extents);
    EXPECT_EQ(extents[0], 0);
    EXPECT_EQ(extents[1], 0);
    EXPECT_EQ(extents[2], 0);
    // With no vertices the scale is 1, not the infinity that dividing by a zero extent gives in
    // the next test.
    EXPECT_EQ(glmFitUnitCube(model.get()), 1.0f);
    EXPECT_EQ(model->nverts, 0u);
}

// Here vertices exist but every extent is 0: the scale 2 / 0 is infinite, and 0 times infinity
// makes the coordinates not-a-number.
TEST(Transforms, FitOfAModelAtTheOriginGivesNotANumber)
{
    HandModel model(makeModel({{0, 0, 0}, {0, 0, 0}}, {}));
    EXPECT_TRUE(std::isinf(glmFitUnitCube(model.get())));
    // Index 3 is the x of vertex 1, as element 0 of the 1-based array takes the first three
    // floats.
    EXPECT_TRUE(std::isnan(model->vertices[3]));
}

TEST(Transforms, ScaleAndMoveTouchVerticesOnly)
{
    HandModel model(makeModel({{1, -2, 3}, {-4, 5, -6}}, {}));
    model->nnorms = 1;
    model->normals = oneBased<3>({{0, 0, 1}});
    glmScaleModel(model.get(), -2);
    EXPECT_EQ(elementOf(model->vertices, 1), (Vec3{-2, 4, -6}));
    EXPECT_EQ(elementOf(model->vertices, 2), (Vec3{8, -10, 12}));
    EXPECT_EQ(elementOf(model->normals, 1), (Vec3{0, 0, 1})); // mirrored, normals as before
    const float offset[3] = {0.5f, 1, -1};
    glmMoveModel(model.get(), offset);
    EXPECT_EQ(elementOf(model->vertices, 1), (Vec3{-1.5f, 5, -7}));
    EXPECT_EQ(elementOf(model->vertices, 2), (Vec3{8.5f, -9, 11}));
    EXPECT_EQ(model->vertices[0], 0); // element 0 untouched
}

// No transform touches a vertex's colour: they move the vertex, not its number.
TEST(Transforms, ColoursStayWithTheirVertices)
{
    // A different colour per vertex, so that an exchange of two would be noticed.
    const std::vector<Vec3> colours = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    HandModel model(makeModel({{1, -2, 3}, {-4, 5, -6}, {0, 1, 0}}, {{1, 2, 3}}));
    model->colors = oneBased<3>(colours);
    const float* before = model->colors;
    const float offset[3] = {1, 2, 3};
    glmScaleModel(model.get(), 3);
    glmMoveModel(model.get(), offset);
    glmFitUnitCube(model.get());
    glmFlipWinding(model.get());
    glmComputeFacetNormals(model.get());
    glmVertexNormals(model.get(), 90);
    glmPlanarTexCoords(model.get());
    // The same pointer as before: the array was neither replaced nor dropped.
    EXPECT_EQ(model->colors, before);
    for (unsigned int i = 1; i <= 3; ++i) EXPECT_EQ(elementOf(model->colors, i), colours[i - 1]) << i;
}

// Two triangles with every kind of index set. Each call builds an equal, independent model, so one
// can be flipped and compared with another.
HandModel makeFlippable()
{
    HandModel model(makeModel({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}}, {{1, 2, 3}, {2, 4, 3}}));
    model->nnorms = 2;
    model->normals = oneBased<3>({{0, 0, 1}, {0.6f, 0, 0.8f}});
    model->nfacets = 2;
    model->facetnorms = oneBased<3>({{0, 0, 1}, {0, -0.6f, 0.8f}});
    model->nuvs = 3;
    model->uvs = oneBased<2>({{0, 0}, {1, 0}, {0, 1}});
    // The second triangle's rows read differently backwards, so the tests check those; 1, 2, 1
    // would look the same reversed.
    const Corners ni[2] = {{1, 2, 1}, {2, 2, 1}}, ti[2] = {{1, 2, 3}, {3, 2, 1}};
    for (int t = 0; t < 2; ++t) {
        for (int k = 0; k < 3; ++k) {
            model->tris[t].ni[k] = ni[t][k];
            model->tris[t].ti[k] = ti[t][k];
        }
        model->tris[t].fi = static_cast<unsigned int>(t + 1);
    }
    return model;
}

TEST(Transforms, FlipWindingReversesCornersAndNormalsAndTwiceRestores)
{
    HandModel model = makeFlippable();
    glmFlipWinding(model.get());
    // The outer corners change places and the middle one stays.
    EXPECT_EQ((Corners{model->tris[0].vi[0], model->tris[0].vi[1], model->tris[0].vi[2]}), (Corners{3, 2, 1}));
    EXPECT_EQ((Corners{model->tris[1].ni[0], model->tris[1].ni[1], model->tris[1].ni[2]}), (Corners{1, 2, 2}));
    EXPECT_EQ((Corners{model->tris[1].ti[0], model->tris[1].ti[1], model->tris[1].ti[2]}), (Corners{1, 2, 3}));
    // Float comparison takes 0 and -0 as equal, so the sign of a zero is not checked here.
    EXPECT_EQ(elementOf(model->normals, 2), (Vec3{-0.6f, -0.0f, -0.8f}));
    EXPECT_EQ(elementOf(model->facetnorms, 2), (Vec3{-0.0f, 0.6f, -0.8f}));

    glmFlipWinding(model.get());
    const HandModel original = makeFlippable();
    // Bitwise, so zeros must regain their sign too. The 9 floats of each normal array below are
    // element 0 and two normals.
    EXPECT_EQ(std::memcmp(model->tris, original->tris, 2 * sizeof(GlmTriangle)), 0);
    EXPECT_EQ(std::memcmp(model->normals, original->normals, 9 * sizeof(float)), 0);
    EXPECT_EQ(std::memcmp(model->facetnorms, original->facetnorms, 9 * sizeof(float)), 0);
}

TEST(Transforms, FlipWindingWithoutNormalsOrUvsExchangesOnlyVertexIndices)
{
    HandModel model = makeFlippable();
    model->nnorms = 0; // the counts decide, not the arrays
    model->nuvs = 0;
    glmFlipWinding(model.get());
    EXPECT_EQ((Corners{model->tris[1].vi[0], model->tris[1].vi[1], model->tris[1].vi[2]}), (Corners{3, 4, 2}));
    EXPECT_EQ((Corners{model->tris[1].ni[0], model->tris[1].ni[1], model->tris[1].ni[2]}), (Corners{2, 2, 1}));
    EXPECT_EQ((Corners{model->tris[1].ti[0], model->tris[1].ti[1], model->tris[1].ti[2]}), (Corners{3, 2, 1}));
    EXPECT_EQ(elementOf(model->normals, 2), (Vec3{0.6f, 0, 0.8f}));
    // nfacets is still 2, so the facet normals are negated even though the vertex normals are left
    // as they were.
    EXPECT_EQ(elementOf(model->facetnorms, 2), (Vec3{-0.0f, 0.6f, -0.8f}));
}

} // namespace
