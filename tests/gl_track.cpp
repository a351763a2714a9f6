// The track seen through feedback mode: sleepers, rails and arches.
#include <cmath>
#include <set>
#include <string>

#include <GL/glut.h>
#include <gtest/gtest.h>

#include "park/state.h"
#include "scene/scene.h"
#include "support/gl_window.h"
#include "support/scene_probe.h"

namespace {

using namespace probe;

const Colour lavenderArch{0.6f, 0.4f, 0.7f};
const Colour pinkArch{0.98f, 0.04f, 0.7f};

class Track : public GlTest {};

TEST_F(Track, Draws287SleepersWithTwoRailSegmentsEach)
{
    const auto primitives = capture(drawTrack);
    const size_t perCube = cubePrimitives();
    const auto runs = colourRuns(primitives);
    const auto sleepers = runsOf(runs, paletteColour(brown));
    const auto rails = runsOf(runs, paletteColour(darkGray));
    ASSERT_EQ(sleepers.size(), 287u);
    ASSERT_EQ(rails.size(), 287u);
    for (size_t i = 0; i < sleepers.size(); ++i) {
        const float s = 10.0f * static_cast<float>(i);
        const std::string where = "position " + std::to_string(s);
        ASSERT_EQ(sleepers[i].primitives.size(), perCube) << where;
        expectNear(bounds(sleepers[i].primitives).centre(), onTrack(s, {0, 0, 0}), 0.01f, "sleeper at " + where);
        const auto segments = split(rails[i].primitives, perCube);
        ASSERT_EQ(segments.size(), 2u) << where;
        expectNear(bounds(segments[0]).centre(), onTrack(s, {0, 0.6f, 0.1f}), 0.01f, "left rail at " + where);
        expectNear(bounds(segments[1]).centre(), onTrack(s, {0, -0.6f, 0.1f}), 0.01f, "right rail at " + where);
    }
}

TEST_F(Track, SleeperAndRailsHaveTheirSizes)
{
    // Position 1800 lies on the straight piece 7, whose frame is not turned.
    const auto runs = colourRuns(capture(drawTrack));
    const auto sleepers = runsOf(runs, paletteColour(brown));
    const auto rails = runsOf(runs, paletteColour(darkGray));
    ASSERT_EQ(sleepers.size(), 287u);
    expectNear(bounds(sleepers[180].primitives).half(), {0.2f, 1, 0.1f}, 1e-3f, "sleeper");
    expectNear(bounds(split(rails[180].primitives, cubePrimitives())[0]).half(), {1, 0.06f, 0.1f}, 1e-3f, "rail");
}

TEST_F(Track, ArchesCoverTheThreeStretches)
{
    const auto runs = colourRuns(capture(drawTrack));
    const size_t perArch = 12 * cubePrimitives();

    // An arch is drawn just before the sleeper of its position.
    std::set<int> lavender, pink;
    int sleeper = 0;
    for (const ColourRun& run : runs) {
        if (isColour(run, paletteColour(brown))) {
            ++sleeper;
            continue;
        }
        const bool isLavender = isColour(run, lavenderArch);
        const bool isPink = isColour(run, pinkArch);
        if (!isLavender && !isPink) continue;
        EXPECT_EQ(run.primitives.size(), perArch) << "arch before sleeper " << sleeper;
        (isLavender ? lavender : pink).insert(10 * sleeper);
    }
    std::set<int> expectedLavender, expectedPink;
    for (int s = 1380; s <= 1560; s += 10) expectedLavender.insert(s);
    for (int s = 2060; s <= 2400; s += 10) expectedPink.insert(s);
    EXPECT_EQ(lavender.size(), 3u + 16u);
    EXPECT_EQ(pink.size(), 35u);
    EXPECT_EQ(lavender, expectedLavender);
    EXPECT_EQ(pink, expectedPink);
}

TEST_F(Track, ArchIsAHalfRingOnTwoWalls)
{
    // At 1390 (the straight piece 5, heading -x) the arch is not turned, so
    // its left is -y and its boxes can be read off directly.
    const auto runs = colourRuns(capture(drawTrack));
    const auto arches = runsOf(runs, lavenderArch);
    ASSERT_EQ(arches.size(), 19u);
    const auto boxes = split(arches[1].primitives, cubePrimitives());
    ASSERT_EQ(boxes.size(), 12u);
    const Vec3 point = onTrack(1390, {0, 0, 0});
    const Bounds whole = bounds(arches[1].primitives);
    EXPECT_NEAR(whole.centre().x, point.x, 1e-3);
    EXPECT_NEAR(whole.centre().y, point.y, 1e-3);
    EXPECT_NEAR(whole.lo.z, point.z, 1e-3) << "walls stand on the track bed";
    EXPECT_NEAR(whole.half().x, 1.2, 1e-3) << "2.4 long along the track";

    // Boxes k = 0, 20, ... 180 stand on a half ring of radius 2 about the line
    // 4 above the track, from 2 left (-y here) over the top to 2 right.
    for (int k = 0; k <= 180; k += 20) {
        const float a = static_cast<float>(k * M_PI / 180);
        expectNear(bounds(boxes[k / 20 + 1]).centre(), {point.x, point.y - 2 * std::cos(a), 4 + 2 * std::sin(a)},
                   1e-3f, "k = " + std::to_string(k));
    }
    expectNear(bounds(boxes[0]).centre(), {point.x, point.y - 2, 2}, 1e-3f, "left wall");
    expectNear(bounds(boxes[0]).half(), {1.2f, 0.2f, 2}, 1e-3f, "left wall");
    expectNear(bounds(boxes[11]).centre(), {point.x, point.y + 2, 2}, 1e-3f, "right wall");
}

TEST_F(Track, TopOfTheFirstLoopIsUpsideDown)
{
    const auto runs = colourRuns(capture(drawTrack));
    const auto sleepers = runsOf(runs, paletteColour(brown));
    ASSERT_EQ(sleepers.size(), 287u);
    const auto rails = split(runsOf(runs, paletteColour(darkGray))[63].primitives, cubePrimitives());
    expectNear(bounds(sleepers[63].primitives).centre(), {-0.30f, 15.48f, 22.0f}, 0.01f, "sleeper at 630");
    // The rails lie on the sleeper's top, which faces down here.
    EXPECT_NEAR(bounds(rails[0]).centre().z, 21.9, 0.01);
}

} // namespace
