// The placement rule read back from the modelview matrix with an identity base.
#include <cmath>
#include <string>

#include <GL/gl.h>
#include <gtest/gtest.h>

#include "scene/scene.h"
#include "support/gl_window.h"

namespace {

constexpr double degrees = 180 / M_PI;

// Expected track point frame: its origin, the heading of its +x axis in the
// ground plane, how far +x points below the ground plane, and whether +z
// points up or down.
struct Placement {
    float s;
    int piece;
    float x, y, z;
    float heading, noseDown;
    bool upsideDown;
};

// The smallest position a piece holds: its lower bound belongs to the piece before.
float above(float lowerBound)
{
    return std::nextafter(lowerBound, 1e9f);
}

const Placement placements[] = {
    {0, 1, 43.30f, -2.80f, 0, 0, 0, false},
    {90, 1, 53.30f, 7.20f, 0, 90, 0, false},
    {180, 1, 43.30f, 17.20f, 0, 180, 0, false},
    {above(180), 2, 43.00f, 17.25f, 0, 180, 0, false},
    {360, 2, 13.00f, 17.25f, 0, 180, 0, false},
    {above(360), 3, 15.00f, 17.25f, 0, 180, 0, false},
    {370, 3, 13.33f, 17.25f, 0, 180, 0, false}, // behind 360: the seam steps back
    {450, 3, 0.00f, 17.25f, 0, 180, 0, false},
    {above(450), 4, 0.30f, 17.28f, 0, 184, 0, false},
    {630, 4, -0.30f, 15.48f, 22.0f, 356, 0, true}, // top of the first loop
    {1170, 4, 0.30f, 10.08f, 0, 184, 0, false},
    {above(1170), 5, 0.00f, 10.00f, 0, 180, 0, false},
    {1400, 5, -38.33f, 10.00f, 0, 180, 0, false},
    {above(1400), 6, -38.00f, 10.00f, 0, 180, 0, false},
    {1580, 6, -38.00f, -10.00f, 0, 0, 0, false},
    {above(1580), 7, -37.67f, -10.00f, 0, 0, 0, false},
    {2050, 7, 40.67f, -10.00f, 0, 0, 0, false},
    {above(2050), 8, 42.42f, -10.30f, 0, 160, 0, false},
    {2420, 8, 40.74f, -9.85f, 0, 170, 0, false},
    {above(2420), 9, 43.74f, -3.15f, 0, 170, 0, false},
    {2500, 9, 32.60f, -9.58f, 0, 250, 0, false},
    {above(2500), 10, 44.95f, -2.82f, 0.77f, 184, 20, false},
    {2860, 10, 44.95f, -10.02f, 0.77f, 184, 20, false},
    {2870, 0, 0, -10, 0, 0, 0, false},  // beyond the path: only the fixed offset
    {-0.5f, 0, 0, -10, 0, 0, 0, false}, // before it
};

// Degrees between two headings, taking the turn the short way.
double headingGap(double a, double b)
{
    return std::fabs(std::remainder(a - b, 360.0));
}

class TrackPath : public GlTest {};

TEST_F(TrackPath, PlacesTheTrackPointOfEveryPieceAndItsEnds)
{
    for (const Placement& p : placements) {
        const std::string where = "position " + std::to_string(p.s);
        glLoadIdentity();
        EXPECT_EQ(placeOnTrack(p.s), p.piece) << where;
        const std::vector<float> m = modelviewMatrix();
        EXPECT_NEAR(m[12], p.x, 0.01) << where;
        EXPECT_NEAR(m[13], p.y, 0.01) << where;
        EXPECT_NEAR(m[14], p.z, 0.01) << where;

        // Columns 0 and 2: the frame's +x (along the track) and +z (out of the bed).
        EXPECT_LT(headingGap(std::atan2(m[1], m[0]) * degrees, p.heading), 0.3) << where;
        EXPECT_NEAR(std::asin(-m[2]) * degrees, p.noseDown, 0.3) << where;
        EXPECT_EQ(m[10] < 0, p.upsideDown) << where;
        EXPECT_EQ(modelviewDepth(), 1);
    }
}

TEST_F(TrackPath, PieceFrameLiesTenUnitsLeftOfTheTrackPoint)
{
    for (const Placement& p : placements) {
        const std::string where = "position " + std::to_string(p.s);
        glLoadIdentity();
        EXPECT_EQ(applyTrackPiece(p.s), p.piece) << where;
        glTranslatef(0, -10, 0);
        const std::vector<float> fromPiece = modelviewMatrix();
        glLoadIdentity();
        placeOnTrack(p.s);
        const std::vector<float> placed = modelviewMatrix();
        for (int i = 0; i < 16; ++i) EXPECT_NEAR(fromPiece[i], placed[i], 1e-5) << where << " element " << i;
    }
}

TEST_F(TrackPath, PositionsOffThePathLeaveTheMatrixAlone)
{
    glLoadIdentity();
    glRotatef(30, 1, 2, 3);
    const std::vector<float> base = modelviewMatrix();
    for (float s : {-0.5f, -30.0f, std::nextafter(2860.0f, 1e9f), 2870.0f, NAN}) {
        EXPECT_EQ(applyTrackPiece(s), 0) << s;
        EXPECT_EQ(modelviewMatrix(), base) << s;
    }
}

} // namespace
