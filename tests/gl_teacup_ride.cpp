// The teacup ride seen through feedback mode.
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

// A point turned about the z axis by an angle in degrees.
Vec3 turned(Vec3 v, float degrees)
{
    const float a = static_cast<float>(degrees * M_PI / 180);
    // Counter-clockwise seen from +z: the blue cup's centre (-3, 0) turned by 90 becomes (0, -3).
    return {v.x * std::cos(a) - v.y * std::sin(a), v.x * std::sin(a) + v.y * std::cos(a), v.z};
}

class TeacupRide : public GlTest {};

TEST_F(TeacupRide, PartsStandAtTheirPlacesAndHeights)
{
    // Ten slices reach the full radius along x only; across y, 72 degrees round.
    const float ballAcross = 2.25f * std::sin(static_cast<float>(72 * M_PI / 180));
    // run picks among the runs of one colour in drawing order: the platform is red run 0, the cone
    // red run 1.
    struct Part { const char* name; PaletteColor colour; int run; Vec3 centre, half; };
    const Part parts[] = {
        {"platform", red, 0, {0, 0, 0}, {7.5f, 7.5f, 0.05f}},
        {"turntable wall", green, 0, {0, 0, 1.85f}, {7, 7, 1.75f}},
        {"blue cup", blue, 0, {-3, 0, 2.1f}, {3, 3, 1.5f}},
        {"yellow cup", yellow, 0, {0, -3, 2.1f}, {3, 3, 1.5f}},
        {"magenta cup", magenta, 0, {0, 3, 2.1f}, {3, 3, 1.5f}},
        {"cyan cup", cyan, 0, {3, 0, 2.1f}, {3, 3, 1.5f}},
        {"cone", red, 1, {0, 0, 5.85f}, {2.5f, 2.5f, 2}},
        {"pole", darkGray, 0, {0, 0, 8.85f}, {1.1f, 1.1f, 1.75f}},
        {"ball", lavender, 0, {0, 0, 12.825f}, {2.25f, ballAcross, 2.25f}},
    };
    // A quarter turn of the turntable carries the cups with it.
    for (float rideAngle : {0.0f, 90.0f}) {
        state.rideAngle = rideAngle;
        const auto runs = colourRuns(capture(drawTeacupRide));
        // One run per part: neighbours in drawing order differ in colour, or they would merge into
        // one run.
        EXPECT_EQ(runs.size(), 9u);
        for (const Part& part : parts) {
            const std::string name = std::string(part.name) + " at rideAngle " + std::to_string(rideAngle);
            const auto found = runsOf(runs, paletteColour(part.colour));
            ASSERT_GT(found.size(), static_cast<size_t>(part.run)) << name;
            const Bounds b = bounds(found[static_cast<size_t>(part.run)].primitives);
            // Relies on the four cup colours lying between blue and cyan in PaletteColor. The
            // other parts sit on the axis, where a turn would not move their centres.
            const bool onTurntable = part.colour >= blue && part.colour <= cyan;
            expectNear(b.centre(), onTurntable ? turned(part.centre, rideAngle) : part.centre, 1e-3f, name);
            expectNear(b.half(), part.half, 1e-3f, name);
        }
    }
}

TEST_F(TeacupRide, CupsAndColumnSpinFiveTimesAgainstTheTurntable)
{
    // The first vertex a tube sends, drawn untransformed, shows where the
    // turns of the ride carry it.
    const auto tube = [](float base, float top, float height) {
        return capture([&] { gluCylinder(quadric, base, top, height, 12, 10); }).front().vertices.front();
    };
    const FeedbackVertex cup = tube(3, 3, 3), cone = tube(2.5f, 1.1f, 4);

    // At 2 degrees the net turn is 2 - 10 = -8, no multiple of the 30 degrees between twelve
    // slices, so a vertex shows it. At 90 it is 90 - 450 = -360, a whole turn that hides the spin.
    state.rideAngle = 2;
    const auto runs = colourRuns(capture(drawTeacupRide));
    const FeedbackVertex blueFirst = runsOf(runs, paletteColour(blue))[0].primitives.front().vertices.front();
    const FeedbackVertex coneFirst = runsOf(runs, paletteColour(red))[1].primitives.front().vertices.front();

    // The cup spins by -5 * 2 = -10 about its own axis first, then moves out to x = -3 and up 0.6,
    // and last turns with the turntable. Shifting before the spin would swing it round the ride's
    // axis.
    const Vec3 cupLocal = turned({cup.x, cup.y, cup.z}, -10);
    const Vec3 cupExpected = turned({cupLocal.x - 3, cupLocal.y, cupLocal.z + 0.6f}, 2);
    expectNear({blueFirst.x, blueFirst.y, blueFirst.z}, cupExpected, 1e-3f, "blue cup");
    // The cone stands on the ride's axis, so its two turns add up to -8. Base 3.85 plus half the
    // height of 4 gives the centre 5.85 expected above.
    const Vec3 coneExpected = turned(turned({cone.x, cone.y, cone.z + 3.85f}, -10), 2);
    expectNear({coneFirst.x, coneFirst.y, coneFirst.z}, coneExpected, 1e-3f, "cone");
}

} // namespace
