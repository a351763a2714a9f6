// The dolphin's flight and the ground plate, drawn in a real GL context, and
// the shipped dolphin model.
#include <cmath>
#include <string>

#include <GL/gl.h>
#include <gtest/gtest.h>

#include "glm/glm.h"
#include "park/state.h"
#include "scene/scene.h"
#include "support/child.h"
#include "support/files.h"
#include "support/gl_window.h"
#include "support/hand_model.h"
#include "support/scene_probe.h"

namespace {

using probe::Vec3;

void expectCorner(const FeedbackVertex& v, Vec3 expected, const std::string& what)
{
    probe::expectNear({v.x, v.y, v.z}, expected, 1e-3f, what);
}

class DolphinSection : public GlTest {
protected:
    void SetUp() override
    {
        GlTest::SetUp();
        saved = dolphinModel;
    }
    void TearDown() override { dolphinModel = saved; }

    // The model's origin and a point 1000 units along each of its axes,
    // as the corners of two triangles: (origin, +x, +y) and (origin, +y, +z).
    static GlmModel* buildAxes()
    {
        return buildModel({0, 0, 0,  1000, 0, 0,  0, 1000, 0,  0, 0, 1000},
                          {GlmTriangle{{1, 2, 3}, {}, {}, 0}, GlmTriangle{{1, 3, 4}, {}, {}, 0}},
                          {{"axes", 0, {0, 1}}});
    }

    GlmModel* saved = nullptr;
};

// Where the section puts each model axis point, for two phases of the flight.
TEST_F(DolphinSection, FliesHeadFirstWithItsBellyTowardsTheLoopCentre)
{
    GlmModel* axes = buildAxes();
    dolphinModel = axes;
    const double c = std::cos(36 * M_PI / 180), s = std::sin(36 * M_PI / 180);
    auto circle36 = [&](double x, double y, float z) { return Vec3{float(x * c - y * s), float(x * s + y * c), z}; };
    struct Case { float angle; Vec3 origin, plusX, plusY, plusZ; };
    const Case cases[] = {
        // At the top of its loop above (7, 0, 8): the head (-x) points along
        // the circle (+y), the back (+y) up, the left side (+z) to the centre.
        {0, {7, 0, 10}, {7, -3, 10}, {7, 0, 13}, {4, 0, 10}},
        // 36 degrees round the circle and a quarter round the loop: level
        // with the loop's centre, ahead of it, heading down, back outwards.
        {90, circle36(7, 2, 8), circle36(7, 2, 11), circle36(7, 5, 8), circle36(4, 2, 8)},
    };
    for (const Case& k : cases) {
        state.dolphinAngle = k.angle;
        for (int solid : {0, 1}) {
            state.solid = solid;
            const auto lines = probe::capture(drawDolphin);
            // Two loops of three edges; the section's colour; lines whatever solid says.
            ASSERT_EQ(lines.size(), 6u);
            for (const auto& line : lines) {
                EXPECT_NE(line.token, static_cast<GLenum>(GL_POLYGON_TOKEN));
                EXPECT_FLOAT_EQ(line.vertices[0].r, 0.5f);
                EXPECT_FLOAT_EQ(line.vertices[0].g, 0.5f);
                EXPECT_FLOAT_EQ(line.vertices[0].b, 1);
            }
            const std::string at = "angle " + std::to_string(k.angle);
            expectCorner(lines[0].vertices[0], k.origin, "origin, " + at);
            expectCorner(lines[0].vertices[1], k.plusX, "+x, " + at);
            expectCorner(lines[1].vertices[1], k.plusY, "+y, " + at);
            expectCorner(lines[4].vertices[1], k.plusZ, "+z, " + at);
        }
    }
    glmReleaseModel(axes);
}

TEST_F(DolphinSection, CirclePhaseIsTheAngleOverTwoAndAHalf)
{
    GlmModel* axes = buildAxes();
    dolphinModel = axes;
    // A full loop (360) leaves the dolphin at the top, 144 degrees round the circle.
    state.dolphinAngle = 360;
    const auto lines = probe::capture(drawDolphin);
    ASSERT_EQ(lines.size(), 6u);
    const double a = 144 * M_PI / 180;
    expectCorner(lines[0].vertices[0], {float(7 * std::cos(a)), float(7 * std::sin(a)), 10}, "origin");
    glmReleaseModel(axes);
}

TEST_F(DolphinSection, SectionsLeaveTheMatrixAsTheyFoundIt)
{
    GlmModel* axes = buildAxes();
    dolphinModel = axes;
    glTranslatef(1, 2, 3);
    glRotatef(-80, 1, 0, 0);
    const auto before = modelviewMatrix();
    const int depth = modelviewDepth();
    state.dolphinAngle = 130;
    for (int solid : {0, 1}) {
        state.solid = solid;
        drawDolphin();
        EXPECT_EQ(modelviewMatrix(), before);
        drawGroundPlate();
        EXPECT_EQ(modelviewMatrix(), before);
        EXPECT_EQ(modelviewDepth(), depth);
    }
    glmReleaseModel(axes);
}

TEST_F(DolphinSection, GroundPlateIsALightGreenSlabOneHundredAndTwentyBySixty)
{
    for (int solid : {0, 1}) {
        state.solid = solid;
        const auto primitives = probe::capture(drawGroundPlate);
        ASSERT_FALSE(primitives.empty());
        for (const auto& p : primitives) {
            EXPECT_EQ(p.token == GL_POLYGON_TOKEN, solid == 1) << "filled only when solid";
            for (const auto& v : p.vertices) EXPECT_TRUE(probe::sameColour(v, {0.7f, 1, 0.5f}));
        }
        // 120 by 60 by 0.06, centred at (0, 0, -0.1): the top face at -0.07.
        const probe::Bounds box = probe::bounds(primitives);
        probe::expectNear(box.lo, {-60, -30, -0.13f}, 1e-3f, "lowest corner");
        probe::expectNear(box.hi, {60, 30, -0.07f}, 1e-3f, "highest corner");
    }
}

// The viewer itself, started in a directory of the test's making.
ChildResult runViewerIn(const std::string& directory, int seconds)
{
    return runCommand("cd '" + directory + "' && timeout " + std::to_string(seconds) + " '" VELMORA_BINARY "'");
}

TEST(DolphinModelFile, MissingModelEndsTheViewerWithTheReadersMessage)
{
    TempDir empty;
    const ChildResult result = runViewerIn(empty.path(), 20);
    EXPECT_TRUE(result.exited);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "glmReadOBJ() failed: can't open data file \"dolphins.obj\".\n");
    EXPECT_EQ(result.out, "");
}

TEST(DolphinModelFile, MissingMaterialLibraryEndsTheViewerWithTheReadersMessage)
{
    TempDir dir;
    dir.write("dolphins.obj", "mtllib lost.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n");
    const ChildResult result = runViewerIn(dir.path(), 20);
    EXPECT_TRUE(result.exited);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "glmReadMTL() failed: can't open material file \"lost.mtl\".\n");
}

// Started beside the shipped model the viewer reads it and keeps drawing
// frames until it is stopped.
TEST(DolphinModelFile, ViewerRunsBesideTheShippedModel)
{
    const ChildResult result = runViewerIn(VELMORA_ASSETS_DIR, 3);
    EXPECT_TRUE(result.exited);
    EXPECT_EQ(result.status, 124) << "stopped by timeout, not ended by itself";
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out, "");
}

// The shipped model: small, grouped, with its materials, and shaped for the
// dolphin's chain: the head towards -x, the back towards +y.
TEST(DolphinModelFile, ShippedModelIsADolphinShapedForItsFlight)
{
    GlmModel* model = glmReadOBJ(VELMORA_ASSETS_DIR "/dolphins.obj");
    EXPECT_STREQ(model->mtllib, "dolphins.mtl");
    EXPECT_GE(model->ntris, 1000u);
    EXPECT_LE(model->ntris, 4000u);
    EXPECT_GE(model->ngrps, 2u);
    ASSERT_GE(model->nmtls, 3u);
    unsigned int grouped = 0;
    for (const GlmGroup* group = model->grps; group; group = group->next) {
        grouped += group->ntris;
        if (group->ntris > 0) {
            EXPECT_NE(group->material, 0u) << "group" << group->name << " has no material of its own";
        }
    }
    EXPECT_EQ(grouped, model->ntris);

    // Extents of the whole model and of the parts the orientation hangs on.
    auto boxOf = [&](const std::vector<unsigned int>& vertices) {
        FeedbackPrimitive points{GL_POINT_TOKEN, {}};
        for (unsigned int v : vertices) {
            const float* p = &model->vertices[3 * v];
            points.vertices.push_back({p[0], p[1], p[2], 0, 0, 0, 0});
        }
        return probe::bounds({points});
    };
    std::vector<unsigned int> everyVertex;
    for (unsigned int v = 1; v <= model->nverts; ++v) everyVertex.push_back(v);
    auto partBox = [&](const char* name) {
        std::vector<unsigned int> vertices;
        const GlmGroup* group = glmLookupGroup(model, name);
        EXPECT_NE(group, nullptr) << name;
        for (unsigned int i = 0; group && i < group->ntris; ++i)
            for (unsigned int v : model->tris[group->tris[i]].vi) vertices.push_back(v);
        return boxOf(vertices);
    };
    const probe::Bounds all = boxOf(everyVertex), body = partBox(" body");
    const probe::Bounds fin = partBox(" dorsal_fin"), flippers = partBox(" flippers"), fluke = partBox(" fluke");

    const float length = all.hi.x - all.lo.x;
    EXPECT_GE(length, 1000);
    EXPECT_LE(length, 1500);
    EXPECT_LT(all.hi.y - all.lo.y, length / 2);
    EXPECT_NEAR(all.lo.z, -all.hi.z, 1e-3) << "left and right alike";
    // Beak at -x, fluke at +x; the fin on the back, the flippers low and forward.
    EXPECT_EQ(body.lo.x, all.lo.x);
    EXPECT_EQ(fluke.hi.x, all.hi.x);
    EXPECT_GT(fluke.hi.z - fluke.lo.z, 300) << "the fluke spreads sideways";
    EXPECT_EQ(fin.hi.y, all.hi.y);
    EXPECT_LT(flippers.lo.y, body.centre().y);
    EXPECT_LT(flippers.hi.x, body.centre().x);
    glmReleaseModel(model);
}

// The committed model is what its generator makes.
TEST(DolphinModelFile, GeneratorReproducesTheCommittedFiles)
{
    TempDir dir;
    dir.write("make_dolphin.py", readFile(VELMORA_ASSETS_DIR "/make_dolphin.py"));
    const ChildResult result = runCommand("python3 '" + dir.path("make_dolphin.py") + "'");
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(readFile(dir.path("dolphins.obj")) == readFile(VELMORA_ASSETS_DIR "/dolphins.obj"));
    EXPECT_TRUE(readFile(dir.path("dolphins.mtl")) == readFile(VELMORA_ASSETS_DIR "/dolphins.mtl"));
}

} // namespace
