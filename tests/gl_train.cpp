// The train seen through feedback mode: where each car stands and what it is made of.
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

const Colour black{0, 0, 0}, white{1, 1, 1}, blueBody{0, 0, 1}, redDrum{1, 0, 0}, yellowBody{1, 1, 0};

// On the long straight piece 7 a car's frame is only moved, not turned.
constexpr float straightPos = 1800;

class Train : public GlTest {};

TEST_F(Train, CarsStandAtTheirPositionsAndWrapIntoTheRun)
{
    struct Case {
        float trainPos;
        float cars[6]; // where the engine and coaches 1 ... 5 are drawn
    };
    const Case cases[] = {
        {500, {500, 470, 440, 410, 380, 350}},
        {0, {0, 2790, 2760, 2730, 2700, 2670}},     // just after the wrap: the coaches are still on the last loop
        {60, {60, 30, 0, 2790, 2760, 2730}},
        {2870, {50, 2840, 2810, 2780, 2750, 2720}}, // the start value, before the first tick
    };
    for (const Case& c : cases) {
        state = ViewerState{};
        state.trainPos = c.trainPos;
        const auto runs = colourRuns(capture(drawTrain));
        EXPECT_EQ(state.carOffset, 150);
        const auto engine = runsOf(runs, blueBody);
        const auto coaches = runsOf(runs, yellowBody);
        ASSERT_EQ(engine.size(), 1u);
        ASSERT_EQ(coaches.size(), 5u);
        const std::string train = "trainPos " + std::to_string(c.trainPos);
        expectNear(bounds(engine[0].primitives).centre(), onTrack(c.cars[0], {0, 0, 0.2f}), 1e-3f, train + " engine");
        for (int n = 1; n <= 5; ++n)
            expectNear(bounds(coaches[n - 1].primitives).centre(), onTrack(c.cars[n], {0, 0, 0.2f}), 1e-3f,
                       train + " coach " + std::to_string(n));
    }

    // Coach 4 at 500 stands at 380 on the straight piece 3, heading -x.
    state.trainPos = 500;
    const auto coaches = runsOf(colourRuns(capture(drawTrain)), yellowBody);
    ASSERT_EQ(coaches.size(), 5u);
    expectNear(bounds(coaches[3].primitives).centre(), {11.667f, 17.25f, 0.2f}, 1e-3f, "coach 4");
    expectNear(bounds(coaches[3].primitives).half(), {2, 0.7f, 0.7f}, 1e-3f, "coach 4");
}

TEST_F(Train, EngineHasBodyDrumStackAndWheels)
{
    state.trainPos = straightPos;
    state.colorPhase = 10; // no puff is black, so black is the wheels alone
    const auto runs = colourRuns(capture(drawEngine));
    const Vec3 at = onTrack(straightPos, {0, 0, 0});
    auto local = [&](Vec3 v) { return Vec3{at.x + v.x, at.y + v.y, at.z + v.z}; };

    // The drum's 36 cubes of edge 1 turned in steps of 10 degrees reach out
    // to a corner turned 5 degrees off the axis, scaled by 0.98.
    const float drumReach = 0.98f * std::sqrt(0.5f) * std::cos(static_cast<float>(5 * M_PI / 180));
    struct Part { const char* name; Colour colour; Vec3 centre, half; };
    const Part parts[] = {
        {"body", blueBody, {0, 0, 0.2f}, {2, 0.7f, 0.7f}},
        {"drum", redDrum, {0.04f, 0, 0.9f}, {2.2f, drumReach, drumReach}},
        {"stack", paletteColour(darkGray), {2, -0.3f, 1.5f}, {0.1f, 0.1f, 0.5f}},
    };
    for (const Part& part : parts) {
        const auto found = runsOf(runs, part.colour);
        ASSERT_EQ(found.size(), 1u) << part.name;
        const Bounds b = bounds(found[0].primitives);
        expectNear(b.centre(), local(part.centre), 1e-3f, part.name);
        expectNear(b.half(), part.half, 1e-3f, part.name);
    }
    EXPECT_EQ(runsOf(runs, redDrum)[0].primitives.size(), 36 * cubePrimitives());

    // Eight flattened wheel spheres: discs at x = 1 and -1, 0.5 below the track point.
    const auto wheelRuns = runsOf(runs, black);
    ASSERT_EQ(wheelRuns.size(), 1u);
    const auto wheels = split(wheelRuns[0].primitives, spherePrimitives(5, 5));
    ASSERT_EQ(wheels.size(), 8u);
    const float discY[8] = {0.55f, 0.75f, 0.55f, 0.75f, -0.7f, -0.5f, -0.7f, -0.5f};
    for (size_t i = 0; i < 8; ++i) {
        const Bounds b = bounds(wheels[i]);
        const std::string name = "wheel disc " + std::to_string(i);
        EXPECT_NEAR(b.centre().x, local({i % 4 < 2 ? 1.0f : -1.0f, 0, 0}).x, 0.2) << name; // five slices: not centred in x
        EXPECT_NEAR(b.centre().y, local({0, discY[i], 0}).y, 1e-3) << name;
        EXPECT_NEAR(b.centre().z, local({0, 0, -0.5f}).z, 1e-3) << name;
        EXPECT_LT(b.half().y, 0.8 * 0.1 + 1e-3) << name; // flattened to a disc
        EXPECT_NEAR(b.half().z, 0.8, 1e-3) << name;
    }
}

TEST_F(Train, CoachHasYellowBodyUnderABlackBlock)
{
    state.trainPos = straightPos + 30;
    state.carOffset = 30;
    const auto runs = colourRuns(capture([] { drawCoach(1); }));
    const Vec3 at = onTrack(straightPos, {0, 0, 0});
    const auto body = runsOf(runs, yellowBody);
    const auto blacks = runsOf(runs, black); // the wheels, then the block
    ASSERT_EQ(body.size(), 1u);
    ASSERT_EQ(blacks.size(), 2u);
    expectNear(bounds(body[0].primitives).centre(), {at.x, at.y, at.z + 0.2f}, 1e-3f, "body");
    expectNear(bounds(body[0].primitives).half(), {2, 0.7f, 0.7f}, 1e-3f, "body");
    expectNear(bounds(blacks[1].primitives).centre(), {at.x, at.y, at.z + 0.62f}, 1e-3f, "block");
    expectNear(bounds(blacks[1].primitives).half(), {1.98f, 0.693f, 0.693f}, 1e-3f, "block");
}

TEST_F(Train, RodsCircleBesideTheWheelsOfEveryCar)
{
    // Radius and angle offset of each car's rod circle; the signs do not alternate.
    struct Rod { float radius, angle; };
    const Rod rods[6] = {{0.2f, 0}, {0.3f, 30}, {0.3f, -60}, {0.3f, 90}, {0.3f, -120}, {0.3f, -150}};
    for (float wheelAngle : {0.0f, 90.0f, 1234.0f}) {
        state = ViewerState{};
        state.trainPos = straightPos + 150; // every car on the straight
        state.wheelAngle = wheelAngle;
        const auto whites = runsOf(colourRuns(capture(drawTrain)), white);
        ASSERT_EQ(whites.size(), 6u);
        for (int car = 0; car < 6; ++car) {
            const std::string name = "car " + std::to_string(car) + " at wheelAngle " + std::to_string(wheelAngle);
            const float a = static_cast<float>((wheelAngle + rods[car].angle) * M_PI / 180);
            const float r = rods[car].radius;
            const float position = state.trainPos - 30.0f * static_cast<float>(car);
            const auto bars = split(whites[static_cast<size_t>(car)].primitives, cubePrimitives());
            ASSERT_EQ(bars.size(), 2u) << name;
            expectNear(bounds(bars[0]).centre(), onTrack(position, {-r * std::sin(a), 0.78f, -0.5f - r * std::cos(a)}),
                       1e-3f, name + " left rod");
            expectNear(bounds(bars[1]).centre(), onTrack(position, {-r * std::sin(a), -0.78f, -0.5f - r * std::cos(a)}),
                       1e-3f, name + " right rod");
            expectNear(bounds(bars[0]).half(), {1, 0.06f, 0.1f}, 1e-3f, name + " rod size");
        }
    }
}

TEST_F(Train, PuffsRiseGrowAndLightenWithTheirPhase)
{
    struct Case { int colorPhase; int phases[3]; };
    for (const Case& c : {Case{0, {0, 30, 60}}, Case{89, {89, 29, 59}}, Case{180 + 45, {45, 75, 15}}}) {
        state = ViewerState{};
        state.trainPos = straightPos;
        state.colorPhase = c.colorPhase;
        const auto primitives = capture(drawEngine);
        const Vec3 at = onTrack(straightPos, {0, 0, 0});
        const size_t perSphere = spherePrimitives(10, 10);
        ASSERT_GE(primitives.size(), 9 * perSphere);
        // The puffs are drawn last, three spheres each.
        const std::vector<FeedbackPrimitive> puffs(primitives.end() - static_cast<long>(9 * perSphere), primitives.end());
        const auto spheres = split(puffs, perSphere);
        for (int i = 0; i < 3; ++i) {
            const float ph = static_cast<float>(c.phases[i]);
            const float k = ph / 100 + 0.1f;
            const std::string name = "colorPhase " + std::to_string(c.colorPhase) + " puff " + std::to_string(i);
            for (int j = 0; j < 3; ++j) {
                const auto& sphere = spheres[static_cast<size_t>(3 * i + j)];
                EXPECT_EQ(countOf(sphere, {ph / 100, ph / 100, ph / 100}), perSphere) << name;
                const Bounds b = bounds(sphere);
                const float radius[3] = {1, 0.8f, 0.5f};
                expectNear(b.centre(), {at.x + 1.8f - ph / 15 + k * static_cast<float>(j), at.y - 0.2f, at.z + ph / 50 + 2},
                           1e-3f, name + " sphere " + std::to_string(j));
                EXPECT_NEAR(b.half().z, k * radius[j], 1e-3) << name << " sphere " << j;
            }
        }
    }
}

} // namespace
