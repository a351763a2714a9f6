// Every park section: matrix balance and the solid/wire switch.
#include <functional>
#include <string>

#include <GL/glut.h>
#include <gtest/gtest.h>

#include "park/state.h"
#include "scene/scene.h"
#include "support/gl_window.h"
#include "support/scene_probe.h"
#include "viewer/viewer.h"

namespace {

struct Section {
    const char* name;
    std::function<void()> draw;
};

// Sections that take arguments are wrapped in lambdas, so both tests call each entry alike.
const Section sections[] = {
    {"track", drawTrack},
    {"teacup ride", drawTeacupRide},
    {"level crossing", drawLevelCrossing},
    {"train", drawTrain},
    {"engine", drawEngine},
    {"coach 5", [] { state.carOffset = 150; drawCoach(5); }},
    {"arch", [] { drawArch(0.6f, 0.4f, 0.7f); }},
    {"wheel", [] { drawWheel(0.8f); }},
    {"drum", [] { drawDrum(1); }},
};

class Park : public GlTest {};

TEST_F(Park, SectionsLeaveTheMatrixAndTheStackAsFound)
{
    for (float trainPos : {2870.0f, 0.0f, 100.0f, 500.0f, 1535.0f, 2819.0f}) {
        for (const Section& section : sections) {
            state.trainPos = trainPos;
            // With the identity as the base, a section that reloaded it instead of popping its
            // matrix would pass unnoticed.
            glLoadIdentity();
            glTranslatef(1, 2, 3);
            glRotatef(-80, 1, 0, 0);
            const std::vector<float> before = modelviewMatrix();
            section.draw();
            const std::string what = std::string(section.name) + " at trainPos " + std::to_string(trainPos);
            // Exact comparison holds for a matrix restored by push and pop; undoing a turn by its
            // opposite could leave rounding differences.
            EXPECT_EQ(modelviewMatrix(), before) << what;
            EXPECT_EQ(modelviewDepth(), 1) << what;
            EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR)) << what;
        }
    }
}

TEST_F(Park, FrameEndsRaisedByOneWithTheStackAsFound)
{
    reshape(1200, 800);
    for (float trainPos : {2870.0f, 60.0f, 1800.0f}) {
        state.trainPos = trainPos;
        display();
        // Takes back the rise of one. It comes before the push, so the pop below brings back this
        // lowered matrix once the expected one is built.
        glTranslatef(0, 0, -1);
        glPushMatrix();
        glLoadIdentity();
        // An eye at 38 looking down -z with y up amounts to a shift by -38, so the origin lands at
        // z = -38.
        gluLookAt(0, 0, 38, 0, 0, 37, 0, 1, 0);
        glRotatef(-80, 1, 0, 0);
        const std::vector<float> expected = modelviewMatrix();
        glPopMatrix();
        const std::vector<float> actual = modelviewMatrix();
        for (int i = 0; i < 16; ++i) EXPECT_NEAR(actual[i], expected[i], 1e-4) << trainPos << " element " << i;
        EXPECT_EQ(modelviewDepth(), 1);
        EXPECT_EQ(state.carOffset, 150);
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    }
}

// Wire mode sends only lines, solid mode only polygons: every cube, sphere
// and tube follows the switch.
TEST_F(Park, EverySectionFollowsSolidAndWire)
{
    for (int solid : {0, 1}) {
        state.solid = solid;
        // The quadric keeps a draw style of its own, which setting state.solid here does not
        // touch, so both are set together.
        gluQuadricDrawStyle(quadric, solid ? GLU_FILL : GLU_LINE);
        for (const Section& section : sections) {
            const auto primitives = probe::capture(section.draw);
            // Without this an empty capture would compare 0 with 0 and pass.
            ASSERT_FALSE(primitives.empty()) << section.name;
            size_t lines = 0, polygons = 0;
            for (const FeedbackPrimitive& p : primitives) {
                // Feedback gives a segment that restarts the line stipple the reset token, so both
                // tokens count as lines.
                lines += p.token == GL_LINE_TOKEN || p.token == GL_LINE_RESET_TOKEN;
                polygons += p.token == GL_POLYGON_TOKEN;
            }
            EXPECT_EQ(solid ? polygons : lines, primitives.size()) << section.name << " solid " << solid;
        }
    }
}

} // namespace
