// Facet and vertex normals: the order of the normals array, the crease test
// against the reference facet, and the single-precision thresholds.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "glm/glm.h"
#include "support/child.h"
#include "support/hand_model.h"

namespace {

Corners normalIndices(const GlmModel* model, unsigned int t)
{
    return {model->tris[t].ni[0], model->tris[t].ni[1], model->tris[t].ni[2]};
}

void expectNear(const Vec3& actual, const Vec3& expected)
{
    for (int axis = 0; axis < 3; ++axis) EXPECT_NEAR(actual[axis], expected[axis], 1e-6) << "axis " << axis;
}

TEST(VectorHelpers, CrossUnitAndDot)
{
    const float u[3] = {1, 2, 3}, v[3] = {-4, 5, 0.5f};
    float n[3];
    glmCrossProduct(u, v, n);
    EXPECT_EQ((Vec3{n[0], n[1], n[2]}), (Vec3{2 * 0.5f - 3 * 5, 3 * -4 - 1 * 0.5f, 1 * 5 - 2 * -4}));
    EXPECT_EQ(glmDotProduct(u, v), 1 * -4 + 2 * 5 + 3 * 0.5f);
    float w[3] = {3, 0, -4};
    glmUnitVector(w);
    EXPECT_EQ((Vec3{w[0], w[1], w[2]}), (Vec3{0.6f, 0, -0.8f}));
}

// Two triangles over the edge from vertex 1 to vertex 2, folded by 30 degrees:
// triangle 0 (1 3 2) lies in z = 0 facing +z, triangle 1 (1 2 4) faces
// (0, -sin 30, cos 30).
HandModel makeFoldedPair()
{
    const float s = 0.5f, c = std::sqrt(3.0f) / 2;
    return HandModel(makeModel({{0, 0, 0}, {1, 0, 0}, {0.5f, -1, 0}, {0.5f, c, s}}, {{1, 3, 2}, {1, 2, 4}}));
}

TEST(FacetNormals, OnePerTriangleFacingTheCounterClockwiseSide)
{
    HandModel model = makeFoldedPair();
    glmComputeFacetNormals(model.get());
    ASSERT_EQ(model->nfacets, 2u);
    EXPECT_EQ(model->tris[0].fi, 1u);
    EXPECT_EQ(model->tris[1].fi, 2u);
    expectNear(elementOf(model->facetnorms, 1), {0, 0, 1});
    expectNear(elementOf(model->facetnorms, 2), {0, -0.5f, std::sqrt(3.0f) / 2});
}

TEST(VertexNormals, FoldedPairSharesNormalsAtFortyFiveDegrees)
{
    HandModel model = makeFoldedPair();
    glmComputeFacetNormals(model.get());
    glmVertexNormals(model.get(), 45);
    // Per vertex in ascending order: the shared ones get one average each.
    ASSERT_EQ(model->nnorms, 4u);
    const float s15 = std::sin(15 * float(M_PI) / 180), c15 = std::cos(15 * float(M_PI) / 180);
    expectNear(elementOf(model->normals, 1), {0, -s15, c15});
    expectNear(elementOf(model->normals, 2), {0, -s15, c15});
    expectNear(elementOf(model->normals, 3), {0, 0, 1});
    expectNear(elementOf(model->normals, 4), {0, -0.5f, std::sqrt(3.0f) / 2});
    EXPECT_EQ(normalIndices(model.get(), 0), (Corners{1, 3, 2}));
    EXPECT_EQ(normalIndices(model.get(), 1), (Corners{1, 2, 4}));
}

TEST(VertexNormals, FoldedPairCreasesAtTwentyDegrees)
{
    HandModel model = makeFoldedPair();
    glmComputeFacetNormals(model.get());
    glmVertexNormals(model.get(), 20);
    // Each shared vertex: first the reference facet (triangle 1) alone, then
    // a copy of triangle 0's facet.
    ASSERT_EQ(model->nnorms, 6u);
    const Vec3 up = {0, 0, 1}, tilted = {0, -0.5f, std::sqrt(3.0f) / 2};
    const Vec3 expected[6] = {tilted, up, tilted, up, up, tilted};
    for (unsigned int i = 0; i < 6; ++i) expectNear(elementOf(model->normals, i + 1), expected[i]);
    EXPECT_EQ(normalIndices(model.get(), 0), (Corners{2, 5, 4}));
    EXPECT_EQ(normalIndices(model.get(), 1), (Corners{1, 3, 6}));
}

// Vertex 1 shared by triangle 0 (facet b) and triangle 1 (facet a = +x, the
// reference); their dot product is exactly b.x.
HandModel makeHinge(float dot)
{
    HandModel model(makeModel({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {{1, 2, 3}, {1, 3, 4}}));
    model->nfacets = 2;
    model->facetnorms = oneBased<3>({{dot, 0.5f, 0}, {1, 0, 0}});
    model->tris[0].fi = 1;
    model->tris[1].fi = 2;
    return model;
}

struct ThresholdCase {
    float angle;
    float dot;       // of triangle 0's facet with the reference
    bool averaged;   // joins the reference's normal at vertex 1
};

// cos(angle * pi / 180) with the single-precision pi, as a float.
const float kCos90 = -0x1.777a5cp-25f; // -4.371139e-8
const float kCos60 = 0x1.fffffep-2f;   // 0.49999997

const ThresholdCase kThresholdCases[] = {
    {90, 0, true},                                   // perpendicular facets join
    {90, kCos90, false},                             // strictly greater only
    {90, std::nextafter(kCos90, 0.0f), true},
    {60, 0.5f, true},                                // exactly 60 degrees joins
    {60, kCos60, false},
    {0, 0.99999994f, false},
    {180, -1, false},                                // only the opposite facet stays out
    {180, -0.99999994f, true},
    {1e-4f, 0.99999994f, false},                     // cosine 1.0 as well
};

TEST(VertexNormals, ThresholdConstantsDecideAtTheirEdges)
{
    for (const ThresholdCase& test : kThresholdCases) {
        SCOPED_TRACE(testing::Message() << "angle " << test.angle << " dot " << test.dot);
        HandModel model = makeHinge(test.dot);
        glmVertexNormals(model.get(), test.angle);
        EXPECT_EQ(model->tris[0].ni[0] == model->tris[1].ni[0], test.averaged);
    }
}

TEST(VertexNormals, AngleZeroGivesEveryCornerItsOwnFacet)
{
    // Threshold 1.0: even the reference (dot exactly 1) is not averaged.
    HandModel model = makeHinge(1);
    glmVertexNormals(model.get(), 0);
    EXPECT_EQ(model->nnorms, 6u);
    EXPECT_EQ(normalIndices(model.get(), 0), (Corners{2, 3, 5}));
    EXPECT_EQ(normalIndices(model.get(), 1), (Corners{1, 4, 6}));
    EXPECT_EQ(elementOf(model->normals, 1), (Vec3{1, 0, 0}));
    EXPECT_EQ(elementOf(model->normals, 2), (Vec3{1, 0.5f, 0}));
}

TEST(VertexNormals, FanJoinsEveryFacetWithinTheAngleOfTheReference)
{
    // Facets at -40, +40 and 0 degrees (the reference, the last triangle):
    // the outer two lie 80 degrees apart, but each within 45 of the reference.
    HandModel model(makeModel({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {{1, 2, 3}, {1, 3, 4}, {1, 4, 2}}));
    const float s = std::sin(40 * float(M_PI) / 180), c = std::cos(40 * float(M_PI) / 180);
    model->nfacets = 3;
    model->facetnorms = oneBased<3>({{c, -s, 0}, {c, s, 0}, {1, 0, 0}});
    for (unsigned int t = 0; t < 3; ++t) model->tris[t].fi = t + 1;
    glmVertexNormals(model.get(), 45);
    EXPECT_EQ(model->tris[0].ni[0], 1u);
    EXPECT_EQ(model->tris[1].ni[0], 1u);
    EXPECT_EQ(model->tris[2].ni[0], 1u);
    expectNear(elementOf(model->normals, 1), {1, 0, 0});
}

TEST(VertexNormals, NotANumberFacetsNeverJoinAnAverage)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (bool referenceIsNan : {false, true}) {
        SCOPED_TRACE(referenceIsNan ? "reference not a number" : "other facet not a number");
        HandModel model = makeHinge(1);
        float* facet = model->facetnorms + 3 * (referenceIsNan ? 2 : 1);
        facet[0] = facet[1] = facet[2] = nan;
        glmVertexNormals(model.get(), 90);
        // Vertex 1: no average with a reference that is not a number, so
        // its first normal is the copy of the reference facet.
        EXPECT_EQ(model->tris[1].ni[0], 1u);
        EXPECT_EQ(model->tris[0].ni[0], 2u);
        if (referenceIsNan) EXPECT_TRUE(std::isnan(model->normals[3]));
        else EXPECT_EQ(elementOf(model->normals, 1), (Vec3{1, 0, 0}));
    }
}

TEST(VertexNormals, DegenerateTriangleGetsNotANumberFacet)
{
    HandModel model(makeModel({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}, {{1, 2, 3}}));
    glmComputeFacetNormals(model.get());
    EXPECT_TRUE(std::isnan(model->facetnorms[3]));
}

TEST(VertexNormals, TriangleNamingAVertexTwiceGetsValidIndicesAtEveryCorner)
{
    // As "f 5 8 8 1" fans out: (5 8 8) and (5 8 1).
    std::vector<Vec3> vertices(8);
    for (unsigned int i = 0; i < 8; ++i) vertices[i] = {float(i % 3), float(i / 3), float(i % 2)};
    for (bool computed : {true, false}) {
        HandModel model(makeModel(vertices, {{5, 8, 8}, {5, 8, 1}, {8, 8, 8}}));
        glmComputeFacetNormals(model.get()); // not a number where corners coincide
        if (!computed) {
            for (unsigned int i = 3; i < 12; ++i) model->facetnorms[i] = i % 3 == 2 ? 1.0f : 0.0f;
        }
        for (float angle : {0.0f, 90.0f}) {
            SCOPED_TRACE(testing::Message() << (computed ? "computed" : "upright") << " facets, angle " << angle);
            glmVertexNormals(model.get(), angle);
            for (unsigned int t = 0; t < model->ntris; ++t)
                for (int k = 0; k < 3; ++k) {
                    EXPECT_GE(model->tris[t].ni[k], 1u) << t << " " << k;
                    EXPECT_LE(model->tris[t].ni[k], model->nnorms) << t << " " << k;
                }
        }
    }
}

TEST(VertexNormals, CallingTwiceGivesTheSameResult)
{
    HandModel model = makeFoldedPair();
    glmComputeFacetNormals(model.get());
    glmVertexNormals(model.get(), 20);
    const std::vector<float> first(model->normals, model->normals + 3 * (model->nnorms + 1));
    const Corners ni0 = normalIndices(model.get(), 0), ni1 = normalIndices(model.get(), 1);
    glmVertexNormals(model.get(), 20);
    EXPECT_EQ(std::vector<float>(model->normals, model->normals + 3 * (model->nnorms + 1)), first);
    EXPECT_EQ(normalIndices(model.get(), 0), ni0);
    EXPECT_EQ(normalIndices(model.get(), 1), ni1);
}

TEST(VertexNormals, VertexWithoutTriangleIsReportedOnceAndSkipped)
{
    const ChildResult child = runInChild([] {
        HandModel model(makeModel({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {5, 5, 5}}, {{1, 2, 3}}));
        glmComputeFacetNormals(model.get());
        glmVertexNormals(model.get(), 90);
        std::printf("%u\n", model->nnorms);
        HandModel bare(makeModel({{0, 0, 0}, {1, 0, 0}}, {}));
        glmComputeFacetNormals(bare.get());
        glmVertexNormals(bare.get(), 90);
        std::printf("%u %u\n", bare->nfacets, bare->nnorms);
    });
    EXPECT_EQ(child.status, 0);
    EXPECT_EQ(child.out, "3\n0 0\n");
    const std::string line = "glmVertexNormals(): vertex w/o a triangle\n";
    EXPECT_EQ(child.err, line + line + line);
}

} // namespace
