// The real viewer in a real window, driven like a person would drive it:
// key presses and a mouse drag through the X server, judged by screenshots.
// The park animates, so pictures are judged by robust measures (pixel
// counts of a colour, their bounding boxes and centres), never by exact
// pixels, except where nothing at all may move.
#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/park_window.h"

namespace {

using namespace parkColour;

// The teacup ride's green turntable wall: a cylinder about the park's centre,
// so its outline does not change as the ride turns. The go lamp, green too,
// stands apart from it and forms a cluster of its own.
Blob rideWall(const Picture& picture)
{
    return largestCluster(picture, {green});
}

// The ride and everything that moves above it while the train stands: the
// wall's box widened by the dolphin's flight and raised to the top edge.
Area rideAndDolphin(const Picture& picture)
{
    const Blob wall = rideWall(picture);
    return {wall.minX - 200, 0, wall.maxX + 200, wall.maxY + 20};
}

long changesOutside(const Area& area, const Picture& a, const Picture& b)
{
    return differingPixels(a, b, [&](int x, int y) { return !area.contains(x, y); });
}

std::string repeated(const std::string& key, int times)
{
    std::string keys;
    for (int i = 0; i < times; ++i) keys += key + " ";
    return keys;
}

double ratio(double a, double b)
{
    return b != 0 ? a / b : INFINITY;
}

TEST(Park, OpensOneWindowNamedVelmoraOf1200By800)
{
    ParkWindow park;
    EXPECT_EQ(park.width(), 1200);
    EXPECT_EQ(park.height(), 800);
    const Picture picture = park.settle();
    EXPECT_EQ(picture.width, 1200);
    EXPECT_EQ(picture.height, 800);
    // The park stands in the middle of a white sky, drawn as wire frames.
    EXPECT_EQ(picture.at(5, 5).r, 255);
    EXPECT_GT(measure(picture, {white}).count, picture.width * picture.height / 2);
    const Blob wall = rideWall(picture);
    EXPECT_NEAR(wall.centreX, 600, 30) << describe(wall);
}

TEST(Park, Animates)
{
    ParkWindow park;
    // Frames keep coming without any input, and the dolphin flies on.
    std::vector<Picture> frames{park.settle()};
    for (int i = 0; i < 4; ++i) frames.push_back(park.nextFrame(frames.back()));
    const Blob first = measure(frames.front(), {dolphin});
    EXPECT_GT(first.count, 100) << "the dolphin flies in view";
    double travel = 0;
    for (const Picture& frame : frames) {
        const Blob d = measure(frame, {dolphin});
        travel = std::max(travel, std::hypot(d.centreX - first.centreX, d.centreY - first.centreY));
    }
    EXPECT_GT(travel, 5) << "the dolphin moves";
}

TEST(Park, KeyFFillsThePlateAndTheBoxesAndFAgainReturnsToWireFrames)
{
    ParkWindow park;
    const Picture wire = park.settle();
    park.key("f");
    const Picture solid = park.settle();
    park.key("f");
    const Picture wireAgain = park.settle();

    const long plateWire = measure(wire, {plate}).count;
    const long plateSolid = measure(solid, {plate}).count;
    const long plateWireAgain = measure(wireAgain, {plate}).count;
    // The ground plate fills the lower half of the window when filled.
    EXPECT_GT(plateSolid, 1200L * 800 / 4);
    EXPECT_GT(plateSolid, 10 * plateWire);
    EXPECT_NEAR(plateWireAgain, plateWire, plateWire / 4 + 100);

    // The arches (boxes) and the ride's ball, all lavender, fill in too.
    const long lavenderWire = measure(wire, {lavender}).count;
    const long lavenderSolid = measure(solid, {lavender}).count;
    EXPECT_GT(lavenderSolid, 2 * lavenderWire);
    EXPECT_NEAR(measure(wireAgain, {lavender}).count, lavenderWire, lavenderWire / 4 + 100);

    // The platform (a box) and the cone, red, fill in as well.
    const long redWire = measure(wire, {red}).count;
    const long redSolid = measure(solid, {red}).count;
    EXPECT_GT(redSolid, 3 * redWire);
}

TEST(Park, KeyPSwitchesToTheOrthographicBoxWhereWalkingChangesNothing)
{
    ParkWindow park;
    park.key("f"); // filled, so the ground plate shows as a surface
    const Picture perspective = park.settle();
    park.key("p");
    const Picture ortho = park.settle();
    // In the box the eye has no place: walking leaves the picture as it is.
    park.key(repeated("Up", 32));
    const Picture orthoWalked = park.settle();
    park.key("p");
    const Picture back = park.settle();

    // In perspective the plate runs on under the eye, out of the window's
    // bottom edge; the box holds all of its depth, with sky below it.
    EXPECT_EQ(measure(perspective, {plate}).maxY, 799);
    EXPECT_LT(measure(ortho, {plate}).maxY, 650) << describe(measure(ortho, {plate}));
    EXPECT_EQ(measure(back, {plate}).maxY, 799);

    // The box shows the ride from the same side without perspective: the
    // wall's top and bottom rims lie further apart for its width.
    const auto aspect = [](const Blob& b) { return ratio(b.height(), b.width()); };
    const Blob wallPerspective = rideWall(perspective), wallOrtho = rideWall(ortho);
    const Blob wallWalked = rideWall(orthoWalked), wallBack = rideWall(back);
    EXPECT_GT(aspect(wallOrtho), 1.2 * aspect(wallPerspective));
    EXPECT_NEAR(ratio(wallWalked.width(), wallOrtho.width()), 1, 0.04);
    EXPECT_NEAR(wallWalked.centreY, wallOrtho.centreY, 4);
    // Back in perspective the eye stands at distance 38 again.
    EXPECT_NEAR(ratio(wallBack.width(), wallPerspective.width()), 1, 0.04);
    EXPECT_NEAR(wallBack.centreY, wallPerspective.centreY, 4);
}

TEST(Park, KeyZZoomsInAndXZoomsOut)
{
    ParkWindow park;
    const Blob start = rideWall(park.settle());
    park.key("z z z z");
    const Blob in = rideWall(park.settle());
    park.key("x x x x x x x x");
    const Blob out = rideWall(park.settle());
    park.key("z z z z");
    const Blob back = rideWall(park.settle());

    const double fourSteps = std::pow(1.125, 4);
    EXPECT_NEAR(ratio(in.width(), start.width()), fourSteps, 0.15);
    EXPECT_NEAR(ratio(out.width(), start.width()), 1 / fourSteps, 0.06);
    EXPECT_NEAR(ratio(back.width(), start.width()), 1, 0.04);
}

TEST(Park, ArrowKeysWalkAndTurnTheCamera)
{
    ParkWindow park;
    const Blob start = rideWall(park.settle());
    park.key(repeated("Up", 80)); // 10 units nearer the ride
    const Blob nearer = rideWall(park.settle());
    park.key("Right Right"); // a quarter radian to the right: the park moves left
    const Blob turned = rideWall(park.settle());
    park.key("Left Left");
    const Blob straight = rideWall(park.settle());
    park.key(repeated("Down", 80));
    const Blob again = rideWall(park.settle());

    EXPECT_GT(ratio(nearer.width(), start.width()), 1.25);
    EXPECT_NEAR(nearer.centreX, start.centreX, 15);
    EXPECT_LT(turned.centreX, nearer.centreX - 100);
    EXPECT_NEAR(straight.centreX, nearer.centreX, 10);
    EXPECT_NEAR(ratio(again.width(), start.width()), 1, 0.04);
    EXPECT_NEAR(again.centreX, start.centreX, 10);
}

TEST(Park, ALeftButtonDragTurnsTheScene)
{
    ParkWindow park;
    const Blob start = rideWall(park.settle());
    // Dragging down by 150 pixels turns the scene 30 degrees about the
    // horizontal: the park is seen from higher up, the ride's wall rounder.
    park.drag(600, 300, 600, 450);
    const Blob turned = rideWall(park.settle());
    EXPECT_GT(ratio(turned.height(), turned.width()), 1.5 * ratio(start.height(), start.width()));
    EXPECT_NEAR(ratio(turned.width(), start.width()), 1, 0.1);
}

TEST(Park, KeyDInSolidModeChangesWhatHidesWhat)
{
    ParkWindow park;
    park.key("f");
    const Picture depth = park.settle();
    park.key("d");
    const Picture noDepth = park.settle();
    park.key("d");
    const Picture depthAgain = park.settle();
    // Without depth testing the cups, drawn after the wall, cover it. Cyan
    // and magenta belong to two cups alone, nothing else in the park.
    const long cupsDepth = measure(depth, {cyan, magenta}).count;
    const long cupsNoDepth = measure(noDepth, {cyan, magenta}).count;
    const long cupsDepthAgain = measure(depthAgain, {cyan, magenta}).count;
    const long wallDepth = rideWall(depth).count;
    const long wallNoDepth = rideWall(noDepth).count;
    EXPECT_GT(cupsNoDepth, 2 * cupsDepth);
    EXPECT_LT(wallNoDepth, wallDepth * 8 / 10);
    EXPECT_LT(cupsDepthAgain, cupsNoDepth / 2);
}

// Whether the engine (blue, like the ride's cup, but apart from the ride)
// shows outside the middle of the picture, where its moving or standing
// can be seen.
bool engineInView(const Picture& picture)
{
    const Area middle = rideAndDolphin(picture);
    return measure(picture, [&](int x, int y) {
               const Rgb p = picture.at(x, y);
               return !middle.contains(x, y) && p.r < 5 && p.g < 5 && p.b > 250;
           }).count > 20;
}

// Whether anything outside the middle changes from `reference` within
// `seconds`: the train moves, as nothing else there does on its own.
bool trainMoves(ParkWindow& park, const Picture& reference, double seconds)
{
    const Area middle = rideAndDolphin(reference);
    for (double waited = 0; waited < seconds; waited += 0.2) {
        if (changesOutside(middle, reference, park.shot()) > 50) return true;
        sleepFor(0.2);
    }
    return false;
}

const char* const stopTrain = "minus minus minus minus"; // four steps of -5: speed 0
const char* const startTrain = "plus plus plus plus";

// Stops the train where the engine can be seen.
Picture stopTrainInView(ParkWindow& park)
{
    for (double waited = 0; waited < 60; waited += 0.2) {
        if (!engineInView(park.shot())) {
            sleepFor(0.2);
            continue;
        }
        park.key(stopTrain);
        Picture stopped = park.settle();
        if (engineInView(stopped)) return stopped;
        park.key(startTrain); // it went out of view while stopping: try again
    }
    throw std::runtime_error("the engine could not be stopped in view");
}

TEST(Park, MinusStopsTheTrainAndPlusSetsItGoingAgain)
{
    ParkWindow park;
    EXPECT_TRUE(trainMoves(park, park.settle(), 20)) << "the train runs";

    // The ride and the dolphin go on while nothing outside them moves.
    const Picture stopped = stopTrainInView(park);
    EXPECT_FALSE(trainMoves(park, stopped, 1.5)) << "the train stands";
    park.nextFrame(stopped); // new frames keep coming: the ride and the dolphin go on

    park.key(startTrain);
    EXPECT_TRUE(trainMoves(park, stopped, 20)) << "the train runs again";
}

TEST(Park, KeysThatMeanNothingChangeNothing)
{
    ParkWindow park;
    const Picture before = stopTrainInView(park); // now only the middle moves
    // Upper-case letters, other characters and special keys that are no
    // arrows: no mode, zoom, camera or speed changes.
    park.key("D F P X Z a q 1 space Return Escape F1 Home Page_Up Insert");
    const Picture after = park.settle();
    // A change of zoom, projection, camera, drawing or depth mode would move
    // or redraw the track and the crossing; not one pixel of them changes.
    EXPECT_EQ(changesOutside(rideAndDolphin(before), before, after), 0);
    EXPECT_FALSE(trainMoves(park, before, 1)) << "the train still stands";
}

} // namespace
