// The level crossing seen through feedback mode: arm poses and lamp colours.
#include <cmath>
#include <string>

#include <GL/glut.h>
#include <gtest/gtest.h>

#include "park/state.h"
#include "scene/scene.h"
#include "support/gl_window.h"
#include "support/scene_probe.h"

namespace {

using namespace probe;

const Colour white{1, 1, 1}, black{0, 0, 0}, yellowStripe{1, 1, 0};
const Vec3 firstPivot{-18, -13, 0}, secondPivot{-13, -7, 0};

// The direction an arm points, in degrees about y from upright (+x positive),
// read from its pivot to its outermost stripe 10 units along it.
double armAngle(const std::vector<FeedbackPrimitive>& outermost, Vec3 pivot)
{
    const Vec3 tip = bounds(outermost).centre();
    EXPECT_NEAR(std::hypot(tip.x - pivot.x, tip.z - pivot.z), 10, 1e-3);
    EXPECT_NEAR(tip.y, pivot.y, 1e-3);
    return std::atan2(tip.x - pivot.x, tip.z - pivot.z) * 180 / M_PI;
}

// Stripes follow each white post: twenty runs, black nearest the post.
std::vector<ColourRun> stripesAfter(const std::vector<ColourRun>& runs, int post)
{
    int seen = -1;
    for (size_t i = 0; i < runs.size(); ++i)
        if (isColour(runs[i], white) && ++seen == post) {
            EXPECT_LE(i + 21, runs.size());
            return {runs.begin() + static_cast<long>(i + 1), runs.begin() + static_cast<long>(std::min(i + 21, runs.size()))};
        }
    ADD_FAILURE() << "no post " << post;
    return {};
}

class LevelCrossing : public GlTest {};

TEST_F(LevelCrossing, ArmsAndLampsFollowTheTrain)
{
    struct Case { float trainPos; double first, second; bool stop; };
    const Case cases[] = {
        {2870, 90, -90, true},                         // the start value: down and red
        {1489, 0, 0, false},                           // upright
        {1490, -40, 40, true},                         // lowering starts 40 beyond upright
        {1530, 0, 0, true},
        {1535, 5, -5, true},
        {1580, 50, -50, true},
        {std::nextafter(1580.0f, 1e9f), 90, -90, true}, // level
        {0, 90, -90, false},                           // the run restarts: green, rising
        {45, 45, -45, false},
        {90, 0, 0, false},
        {1000, 0, 0, false},
    };
    const size_t perSphere = spherePrimitives(10, 10);
    for (const Case& c : cases) {
        state.trainPos = c.trainPos;
        const std::string at = "trainPos " + std::to_string(c.trainPos);
        const auto primitives = capture(drawLevelCrossing);
        const auto runs = colourRuns(primitives);

        const auto first = stripesAfter(runs, 0), second = stripesAfter(runs, 1);
        ASSERT_EQ(first.size(), 20u) << at;
        ASSERT_EQ(second.size(), 20u) << at;
        for (size_t i = 0; i < 20; ++i) {
            const Colour stripe = i % 2 == 0 ? black : yellowStripe;
            EXPECT_TRUE(isColour(first[i], stripe) && isColour(second[i], stripe)) << at << " stripe " << i;
        }
        EXPECT_NEAR(std::remainder(armAngle(first[19].primitives, firstPivot) - c.first, 360), 0, 0.01) << at;
        EXPECT_NEAR(std::remainder(armAngle(second[19].primitives, secondPivot) - c.second, 360), 0, 0.01) << at;

        // Red only at the stop lamp, green only at the go lamp.
        const Colour lit = paletteColour(c.stop ? red : green);
        const Colour dark = paletteColour(c.stop ? green : red);
        EXPECT_EQ(countOf(primitives, lit), perSphere) << at;
        EXPECT_EQ(countOf(primitives, dark), 0u) << at;
        const auto lamp = runsOf(runs, lit);
        ASSERT_EQ(lamp.size(), 1u) << at;
        expectNear(bounds(lamp[0].primitives).centre(), {-8, -15.4f, c.stop ? 3.7f : 2.2f}, 1e-3f, at + " lamp");
    }
}

TEST_F(LevelCrossing, PostsSignalAndHousingStandInTheCrossingFrame)
{
    state.trainPos = 1000;
    const auto runs = colourRuns(capture(drawLevelCrossing));
    const auto posts = runsOf(runs, white);
    ASSERT_EQ(posts.size(), 2u);
    expectNear(bounds(posts[0].primitives).centre(), firstPivot, 1e-3f, "first post");
    expectNear(bounds(posts[1].primitives).centre(), secondPivot, 1e-3f, "second post");
    expectNear(bounds(posts[0].primitives).half(), {0.5f, 0.5f, 1}, 1e-3f, "post");

    // Upright and green: the grey runs are the pole with the dark stop lamp, then the housing.
    const auto greys = runsOf(runs, paletteColour(darkGray));
    ASSERT_EQ(greys.size(), 2u);
    expectNear(bounds(greys[1].primitives).centre(), {-8, -15, 3}, 1e-3f, "housing");
    expectNear(bounds(greys[1].primitives).half(), {0.75f, 0.5f, 1.5f}, 1e-3f, "housing");
    const Bounds poleAndLamp = bounds(greys[0].primitives);
    EXPECT_NEAR(poleAndLamp.lo.z, -1, 1e-3) << "the pole starts 1 below the crossing frame";
    EXPECT_NEAR(poleAndLamp.hi.z, 4.2, 1e-3) << "the stop lamp's top";
}

} // namespace
