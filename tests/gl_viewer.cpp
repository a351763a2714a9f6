// The viewer shell driven through its real callbacks in a real GL context.
#include <cmath>
#include <cstring>

#include <GL/glut.h>
#include <gtest/gtest.h>

#include "park/state.h"
#include "scene/scene.h"
#include "support/gl_window.h"
#include "viewer/viewer.h"

namespace {

using Matrix = std::vector<float>;

// The 16 floats come back in GL's column-major order, the same order buildModelview gives, so the
// two can be compared index by index.
Matrix projectionMatrix()
{
    Matrix m(16);
    glGetFloatv(GL_PROJECTION_MATRIX, m.data());
    return m;
}

// Builds a matrix with GL's own calls on a scratch stack entry.
Matrix buildModelview(const std::function<void()>& steps)
{
    // The matrix calls act on whichever stack is current, so even an expected projection can be
    // built here without touching the projection under test. The mode stays GL_MODELVIEW
    // afterwards.
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    // GL multiplies each step on the right, so the step written last is the first to act on a
    // vertex.
    steps();
    // Must be read before the pop, which brings back the caller's matrix.
    Matrix m = modelviewMatrix();
    glPopMatrix();
    return m;
}

// Compares by absolute difference, since the tested matrix and the expected one may round
// differently. Element i is row i % 4 of column i / 4, so a failure at element 12, 13 or 14 points
// at the translation.
void expectMatrixNear(const Matrix& actual, const Matrix& expected, float tolerance = 1e-4f)
{
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(actual[i], expected[i], tolerance) << "element " << i;
}

// The tests change the global state freely and do not put it back, while several read it without
// setting it first. Each therefore counts on starting from the start values.
class Viewer : public GlTest {};

TEST_F(Viewer, StartValuesAreThoseOfAFreshProcess)
{
    EXPECT_EQ(state.eyeX, 0);
    EXPECT_EQ(state.eyeZ, -5);
    EXPECT_EQ(state.lookX, 0);
    EXPECT_EQ(state.lookZ, 0);
    EXPECT_EQ(state.heading, 0);
    // Steps such as 0.125 and 1.125 are exact binary fractions, so plain equality holds for them.
    EXPECT_EQ(state.turnStep, 0.125f);
    EXPECT_EQ(state.walkStep, 0.125f);
    EXPECT_EQ(state.orthoView, 0);
    EXPECT_EQ(state.orthoSize, 20);
    EXPECT_EQ(state.zoom, 1);
    EXPECT_EQ(state.zoomStep, 1.125f);
    EXPECT_EQ(state.rotX, 0);
    EXPECT_EQ(state.rotY, 0);
    EXPECT_EQ(state.winWidth, 0);
    EXPECT_EQ(state.winHeight, 0);
    EXPECT_EQ(state.lastX, 0);
    EXPECT_EQ(state.lastY, 0);
    // 0 means a drag is under way and -1 means none is, so a fresh process already turns the scene
    // on mouse motion.
    EXPECT_EQ(state.dragState, 0);
    EXPECT_EQ(state.depthOn, 1);
    EXPECT_EQ(state.solid, 0);
    EXPECT_EQ(state.speedBoost, 0);
    EXPECT_EQ(state.dolphinAngle, 0);
    EXPECT_EQ(state.wheelAngle, 0);
    EXPECT_EQ(state.colorPhase, 0);
    // Lies beyond the run's end at 2820, so the first tick takes the train to 0.
    EXPECT_EQ(state.trainPos, 2870);
    EXPECT_EQ(state.rideAngle, 0);
    EXPECT_EQ(state.spinStep, 0.125f);
    EXPECT_EQ(state.carOffset, 0);
    EXPECT_EQ(state.stripeIndex, 0);
}

TEST_F(Viewer, PaletteHoldsTheThirteenColoursInOrder)
{
    // A palette of fewer than thirteen entries would not compile here, and in a longer one the
    // extra rows would be expected to be black.
    const float expected[paletteSize][3] = {
        {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 0}, {1, 0, 1}, {0, 1, 1}, {1, 1, 1},
        {0.25f, 0.25f, 0.25f}, {0.6f, 0.4f, 0.7f}, {0.98f, 0.625f, 0.12f},
        {0.98f, 0.04f, 0.7f}, {0.75f, 0.75f, 0.75f}, {0.6f, 0.4f, 0.12f}};
    for (int c = 0; c < paletteSize; ++c)
        for (int k = 0; k < 3; ++k) EXPECT_EQ(palette[c][k], expected[c][k]) << c << "," << k;
    // Ties the name to the row: the loop above checks the order of the colours but not which index
    // a name stands for.
    EXPECT_EQ(&palette[brown][0], &palette[12][0]);
}

TEST_F(Viewer, PerspectiveReshapeUsesSixtyDegreesAndTheWindowAspect)
{
    struct Case { int width, height; double aspect; };
    // The last case has height 0: the expected aspect is 640, as if the height were 1, while the
    // viewport and winHeight still receive the 0.
    for (const Case c : {Case{1200, 800, 1.5}, Case{800, 800, 1.0}, Case{300, 600, 0.5}, Case{640, 0, 640.0}}) {
        state = ViewerState{};
        state.eyeX = 3;
        state.heading = 0.5f;
        // Switched off first, so that finding it on below shows reshape did it.
        glDisable(GL_DEPTH_TEST);
        reshape(c.width, c.height);

        GLint mode = 0;
        // Read before buildModelview, which changes the matrix mode.
        glGetIntegerv(GL_MATRIX_MODE, &mode);
        EXPECT_EQ(mode, GL_PROJECTION);
        Matrix expected = buildModelview([&] { gluPerspective(60, c.aspect, 0.1, 100); });
        expectMatrixNear(projectionMatrix(), expected);
        GLint viewport[4];
        glGetIntegerv(GL_VIEWPORT, viewport);
        EXPECT_EQ(viewport[2], c.width);
        EXPECT_EQ(viewport[3], c.height);
        EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
        // The eye's z is set anew by reshape, but its x, here 3, is kept.
        EXPECT_EQ(state.eyeZ, 38);
        EXPECT_EQ(state.eyeX, 3);
        // The point looked at lies one unit from the eye along the heading: for 0.5 radians about
        // (3.479, 37.122) from the eye at (3, 38).
        EXPECT_FLOAT_EQ(state.lookX, static_cast<float>(3 + std::sin(0.5)));
        EXPECT_FLOAT_EQ(state.lookZ, static_cast<float>(38 - std::cos(0.5)));
        EXPECT_EQ(state.winWidth, c.width);
        EXPECT_EQ(state.winHeight, c.height);
    }
}

TEST_F(Viewer, OrthographicReshapeKeepsTheSeventyByFortyBox)
{
    // Two very different aspects, 1.5 and about 0.44, must give the same box: the window's shape
    // does not enter this projection.
    for (const auto& size : {std::pair{1200, 800}, std::pair{400, 900}}) {
        state = ViewerState{};
        state.orthoView = 1;
        state.lookX = 7;
        state.lookZ = 9;
        reshape(size.first, size.second);
        Matrix expected = buildModelview([] { glOrtho(-35, 35, -20, 20, -40, 40); });
        expectMatrixNear(projectionMatrix(), expected);
        // The start value is -5, so the 0 comes from reshape.
        EXPECT_EQ(state.eyeZ, 0);
        EXPECT_EQ(state.lookX, 7); // the point looked at is not used in this mode
        EXPECT_EQ(state.lookZ, 9);
        EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
    }
}

TEST_F(Viewer, FirstReshapePutsTheEyeAtThirtyEightLookingDownZ)
{
    reshape(1200, 800);
    EXPECT_EQ(state.eyeX, 0);
    EXPECT_EQ(state.eyeZ, 38);
    EXPECT_EQ(state.lookX, 0);
    // With heading 0 the point looked at is one unit ahead: 38 - cos 0 = 37.
    EXPECT_EQ(state.lookZ, 37);
}

TEST_F(Viewer, ReshapeReEnablesDepthTestingWithoutTouchingDepthOn)
{
    reshape(1200, 800);
    keyboard('d', 0, 0);
    EXPECT_EQ(state.depthOn, 0);
    EXPECT_FALSE(glIsEnabled(GL_DEPTH_TEST));
    // Changing the projection switches GL's depth test back on but leaves depthOn at 0, so the two
    // now differ.
    keyboard('p', 0, 0);
    EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
    EXPECT_EQ(state.depthOn, 0);
    // The key flips depthOn rather than GL's own flag: 0 becomes 1, and the test, already on,
    // stays on.
    keyboard('d', 0, 0);
    EXPECT_EQ(state.depthOn, 1);
    EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
}

TEST_F(Viewer, ReshapeClearsTheWindow)
{
    // Paints the window blue, then makes red the clear colour without clearing. A red pixel can
    // then only come from a clear inside reshape.
    glClearColor(0, 0, 1, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    glClearColor(1, 0, 0, 0);
    reshape(1200, 800);
    unsigned char pixel[3] = {0, 0, 0};
    glReadBuffer(GL_BACK);
    // The middle of the 1200 by 800 window, one pixel of three bytes.
    glReadPixels(600, 400, 1, 1, GL_RGB, GL_UNSIGNED_BYTE, pixel);
    EXPECT_EQ(pixel[0], 255);
    EXPECT_EQ(pixel[2], 0);
}

TEST_F(Viewer, CharacterKeysChangeTheirStateOnly)
{
    // One key and the check of the state it should leave behind.
    struct Case { unsigned char key; std::function<void()> check; };
    const Case cases[] = {
        {'+', [] { EXPECT_EQ(state.speedBoost, 5); }},
        {'-', [] { EXPECT_EQ(state.speedBoost, -5); }},
        {'f', [] { EXPECT_EQ(state.solid, 1); }},
        {'z', [] { EXPECT_FLOAT_EQ(state.zoom, 1.125f); }},
        {'x', [] { EXPECT_FLOAT_EQ(state.zoom, 1 / 1.125f); }},
        {'d', [] { EXPECT_EQ(state.depthOn, 0); EXPECT_FALSE(glIsEnabled(GL_DEPTH_TEST)); }},
        {'p', [] { EXPECT_EQ(state.orthoView, 1); EXPECT_EQ(state.eyeZ, 0); }},
    };
    for (const Case& c : cases) {
        state = ViewerState{};
        reshape(1200, 800);
        // Taken after reshape, so that the eye and window values it sets do not count as changes
        // made by the key.
        ViewerState before = state;
        keyboard(c.key, 10, 20);
        c.check();
        // Everything else stays as it was.
        ViewerState after = state;
        // Puts back the six fields these keys may change, so that the byte comparison covers the
        // rest. It also shows that the mouse position passed with the key, (10, 20), is not
        // stored.
        after.speedBoost = before.speedBoost;
        after.solid = before.solid;
        after.zoom = before.zoom;
        after.depthOn = before.depthOn;
        after.orthoView = before.orthoView;
        after.eyeZ = before.eyeZ;
        EXPECT_EQ(std::memcmp(&after, &before, sizeof before), 0) << "key " << c.key;
    }
}

TEST_F(Viewer, KeysWithoutMeaningChangeNothing)
{
    reshape(1200, 800);
    const ViewerState before = state;
    // Capitals of keys that do have a meaning must not act like them. The last value is octal 310,
    // or 200, which is negative where plain char is signed; the cast below turns it back into 200.
    for (int key : {'D', 'F', 'P', 'X', 'Z', 'a', ' ', '=', '\r', '\033', '\310'})
        keyboard(static_cast<unsigned char>(key), 1, 2);
    specialKey(GLUT_KEY_F1, 0, 0);
    specialKey(GLUT_KEY_PAGE_UP, 0, 0);
    EXPECT_EQ(std::memcmp(&state, &before, sizeof before), 0);
    EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
}

TEST_F(Viewer, PAndPAgainReturnsToPerspectiveAtTheWalkedX)
{
    reshape(1200, 800);
    // Turning before walking is what gives x a value to keep: the step moves it by sin(0.125) *
    // 0.125, about 0.0156. Straight ahead it would stay 0.
    specialKey(GLUT_KEY_RIGHT, 0, 0);
    specialKey(GLUT_KEY_UP, 0, 0);
    const float walkedX = state.eyeX;
    keyboard('p', 0, 0);
    EXPECT_EQ(state.eyeZ, 0);
    keyboard('p', 0, 0);
    EXPECT_EQ(state.orthoView, 0);
    EXPECT_EQ(state.eyeZ, 38);
    EXPECT_EQ(state.eyeX, walkedX);
    Matrix expected = buildModelview([] { gluPerspective(60, 1.5, 0.1, 100); });
    expectMatrixNear(projectionMatrix(), expected);
}

TEST_F(Viewer, ZoomInAndOutRestoresTheScale)
{
    for (int i = 0; i < 7; ++i) keyboard('z', 0, 0);
    // Each press multiplies, so seven give about 2.28; the way back divides by the same factor.
    EXPECT_NEAR(state.zoom, std::pow(1.125, 7), 1e-5);
    for (int i = 0; i < 7; ++i) keyboard('x', 0, 0);
    EXPECT_NEAR(state.zoom, 1, 1e-6);
}

TEST_F(Viewer, ArrowKeysTurnAndWalkTheCamera)
{
    reshape(1200, 800);
    specialKey(GLUT_KEY_UP, 0, 0);
    // One step of 0.125 towards -z moves the eye and the point looked at together, which keeps
    // them one unit apart.
    EXPECT_FLOAT_EQ(state.eyeZ, 37.875f);
    EXPECT_FLOAT_EQ(state.lookZ, 36.875f);
    specialKey(GLUT_KEY_DOWN, 0, 0);
    specialKey(GLUT_KEY_DOWN, 0, 0);
    // Two steps back from 37.875.
    EXPECT_FLOAT_EQ(state.eyeZ, 38.125f);

    // Turning swings the point looked at on a unit circle; the eye stays.
    const float eyeX = state.eyeX, eyeZ = state.eyeZ;
    specialKey(GLUT_KEY_RIGHT, 0, 0);
    EXPECT_FLOAT_EQ(state.heading, 0.125f);
    EXPECT_EQ(state.eyeX, eyeX);
    EXPECT_EQ(state.eyeZ, eyeZ);
    EXPECT_FLOAT_EQ(state.lookX, static_cast<float>(eyeX + std::sin(0.125)));
    EXPECT_FLOAT_EQ(state.lookZ, static_cast<float>(eyeZ - std::cos(0.125)));
    // Two turns to the left, from 0.125 through 0 to -0.125.
    specialKey(GLUT_KEY_LEFT, 0, 0);
    specialKey(GLUT_KEY_LEFT, 0, 0);
    EXPECT_FLOAT_EQ(state.heading, -0.125f);

    // Walking follows the heading: (sin, -cos).
    const float x0 = state.eyeX, z0 = state.eyeZ;
    specialKey(GLUT_KEY_UP, 0, 0);
    // The negative heading leads to smaller x: about 0.0156 to the side and 0.124 forward.
    EXPECT_FLOAT_EQ(state.eyeX, static_cast<float>(x0 + std::sin(-0.125) * 0.125));
    EXPECT_FLOAT_EQ(state.eyeZ, static_cast<float>(z0 - std::cos(-0.125) * 0.125));
}

TEST_F(Viewer, WalkingInOrthographicModeIsUndoneInZByTheReturn)
{
    reshape(1200, 800);
    keyboard('p', 0, 0);
    specialKey(GLUT_KEY_UP, 0, 0);
    EXPECT_FLOAT_EQ(state.eyeZ, -0.125f);
    keyboard('p', 0, 0);
    // The return assigns 38 instead of adding to z, so the -0.125 walked meanwhile is lost.
    EXPECT_EQ(state.eyeZ, 38);
}

TEST_F(Viewer, DragTurnsTheSceneAFifthOfADegreePerPixel)
{
    // Held from the start: the first drag is measured from (0, 0).
    mouseMotion(50, 25);
    // Horizontal motion turns about y and vertical motion about x: 50 / 5 = 10 and 25 / 5 = 5.
    EXPECT_FLOAT_EQ(state.rotY, 10);
    EXPECT_FLOAT_EQ(state.rotX, 5);
    EXPECT_EQ(state.lastX, 50);
    EXPECT_EQ(state.lastY, 25);

    // The press sets a new reference point. Without it the next motion would be measured from (50,
    // 25) and the scene would jump.
    mouseButton(GLUT_LEFT_BUTTON, GLUT_DOWN, 100, 100);
    EXPECT_EQ(state.dragState, 0);
    mouseMotion(103, 98);
    // From (100, 100) to (103, 98) is 3 right and 2 up, adding 0.6 to rotY and -0.4 to rotX.
    EXPECT_FLOAT_EQ(state.rotY, 10.6f);
    EXPECT_FLOAT_EQ(state.rotX, 4.6f);

    mouseButton(GLUT_LEFT_BUTTON, GLUT_UP, 103, 98);
    EXPECT_EQ(state.dragState, -1);
    mouseMotion(300, 300);
    EXPECT_FLOAT_EQ(state.rotY, 10.6f);
    // Motion without a drag does not move the reference point either.
    EXPECT_EQ(state.lastX, 103);

    // Other buttons after the first release do nothing, pressed or released.
    mouseButton(GLUT_RIGHT_BUTTON, GLUT_DOWN, 5, 5);
    mouseButton(GLUT_MIDDLE_BUTTON, GLUT_UP, 5, 5);
    mouseMotion(10, 10);
    EXPECT_EQ(state.dragState, -1);
    EXPECT_FLOAT_EQ(state.rotX, 4.6f);
    EXPECT_EQ(state.lastX, 103);
}

TEST_F(Viewer, TickAdvancesEveryQuantityWithIntegerSteps)
{
    // The expected steps follow 5 + boost / 4 for the train and 2 + boost / 10 for the colour
    // phase, with integer division that drops the fraction towards zero. A boost of -5 gives 5 - 1
    // = 4 and 2 - 0 = 2; -25 gives 5 - 6 = -1 and 2 - 2 = 0. Dividing the sum 20 + boost instead
    // would give 3 and 1 for -5.
    struct Case { int boost; float trainStep; int phaseStep; };
    const Case cases[] = {{0, 5, 2}, {5, 6, 2}, {20, 10, 4}, {-5, 4, 2}, {-20, 0, 0}, {-25, -1, 0}, {-10, 3, 1}};
    for (const Case& c : cases) {
        state = ViewerState{};
        // Far enough from both ends of the run that no step in the table wraps.
        state.trainPos = 1000;
        state.speedBoost = c.boost;
        idle();
        EXPECT_EQ(state.trainPos, 1000 + c.trainStep) << c.boost;
        EXPECT_EQ(state.colorPhase, c.phaseStep) << c.boost;
        EXPECT_EQ(state.wheelAngle, static_cast<float>(20 + c.boost)) << c.boost;
        // The dolphins and the rides do not depend on the boost.
        EXPECT_EQ(state.dolphinAngle, 10);
        EXPECT_EQ(state.rideAngle, 0.125f);
    }
}

TEST_F(Viewer, TrainWrapsToExactlyZeroAndBackToTheRunEnd)
{
    idle(); // the start value 2870 wraps at once
    EXPECT_EQ(state.trainPos, 0);

    // 2817 + 5 = 2822 becomes 0, not the 2 left over.
    state.trainPos = 2817;
    idle();
    EXPECT_EQ(state.trainPos, 0);
    // 2815 + 5 lands on 2820 exactly, and the end itself already counts as past the run.
    state.trainPos = 2815;
    idle();
    EXPECT_EQ(state.trainPos, 0);

    // Gives a train step of -1, so 0.5 falls to -0.5 and is set to the run's end.
    state.speedBoost = -25;
    state.trainPos = 0.5f;
    idle();
    EXPECT_EQ(state.trainPos, 2820);
    idle();
    // The range is checked after the step, not before: 2820 is first lowered to 2819, which is
    // inside the run. Checked before, the train would be thrown back to 0 and could not run
    // backwards past this point.
    EXPECT_EQ(state.trainPos, 2819);

    // The step is 5 + 10000, which passes the end several times over. The result is still 0, where
    // a remainder would give 10015 - 3 * 2820 = 1555.
    state.speedBoost = 40000;
    state.trainPos = 10;
    idle();
    EXPECT_EQ(state.trainPos, 0);
}

TEST_F(Viewer, AnglesGrowWithoutBound)
{
    // The angles are not reduced to one turn: 100 ticks of 10, 20 and 0.125 are simply added up.
    for (int i = 0; i < 100; ++i) idle();
    EXPECT_EQ(state.dolphinAngle, 1000);
    EXPECT_EQ(state.wheelAngle, 2000);
    EXPECT_EQ(state.rideAngle, 12.5f);
}

// The modelview matrix at the moment the first section is called.
Matrix sectionBaseMatrix()
{
    // Has to come first: it sets eyeZ to 38 and works out the point looked at from the heading,
    // which would overwrite the values below.
    reshape(1200, 800);
    state.rotX = 12;
    state.rotY = -30;
    state.zoom = 1.5f;
    state.eyeX = 2;
    state.lookX = 2.5f;
    state.lookZ = 37.2f;
    // The perspective reshape leaves GL_PROJECTION current.
    glMatrixMode(GL_MODELVIEW);
    display();
    // After display the raise of the later sections is on top: undo it.
    glTranslatef(0, 0, -1);
    return modelviewMatrix();
}

TEST_F(Viewer, FrameAppliesCameraRotationsZoomAndTiltInThatOrder)
{
    const Matrix actual = sectionBaseMatrix();
    // The calls stand in the order display must make them, so the tilt by -80 degrees acts on the
    // scene first and the camera last. Unequal angles and a scale other than 1 make a swapped
    // order show.
    const Matrix expected = buildModelview([] {
        gluLookAt(2, 0, 38, 2.5, 0, 37.2, 0, 1, 0);
        glRotatef(12, 1, 0, 0);
        glRotatef(-30, 0, 1, 0);
        glScalef(1.5f, 1.5f, 1.5f);
        glRotatef(-80, 1, 0, 0);
    });
    expectMatrixNear(actual, expected);
    // The frame has popped as many matrices as it pushed; otherwise the stack would fill up over
    // many frames.
    EXPECT_EQ(modelviewDepth(), 1);
}

TEST_F(Viewer, OrthographicFrameHasNoCameraTransform)
{
    state.orthoView = 1;
    reshape(1200, 800);
    // Set after reshape and far off centre, so that any camera transform would show in the matrix.
    state.eyeX = 9;
    state.lookX = -4;
    state.zoom = 2;
    display();
    // Takes back the raise that display leaves on the matrix, as sectionBaseMatrix does.
    glTranslatef(0, 0, -1);
    const Matrix expected = buildModelview([] {
        glScalef(2, 2, 2);
        glRotatef(-80, 1, 0, 0);
    });
    expectMatrixNear(modelviewMatrix(), expected);
}

TEST_F(Viewer, FrameClearsToWhiteAndKeepsTheDepthTestAsSet)
{
    reshape(1200, 800);
    keyboard('d', 0, 0);
    glutSwapBuffers();
    display();
    EXPECT_FALSE(glIsEnabled(GL_DEPTH_TEST));
    GLfloat clear[4];
    glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
    EXPECT_EQ(clear[0], 1);
    EXPECT_EQ(clear[1], 1);
    EXPECT_EQ(clear[2], 1);
    EXPECT_EQ(clear[3], 0);
}

// What the quadric draws shows its draw style: lines when wire, polygons when filled.
TEST_F(Viewer, FrameSetsTheQuadricStyleFromSolid)
{
    for (int solid : {0, 1}) {
        state.solid = solid;
        reshape(1200, 800);
        // The frame is what passes state.solid on to the shared quadric, so it must be drawn
        // before the cylinder.
        display();
        const auto primitives = captureFeedback([] {
            glMatrixMode(GL_PROJECTION);
            glPushMatrix();
            glLoadIdentity();
            // Feedback returns only what survives clipping, so the box is made wide enough for the
            // whole cylinder; the identity matrices keep the frame's camera out of it.
            glOrtho(-5, 5, -5, 5, -5, 5);
            glMatrixMode(GL_MODELVIEW);
            glPushMatrix();
            glLoadIdentity();
            gluCylinder(quadric, 1, 1, 1, 8, 1);
            glPopMatrix();
            glMatrixMode(GL_PROJECTION);
            glPopMatrix();
            glMatrixMode(GL_MODELVIEW);
        });
        // With nothing captured, the loop below would pass without checking anything.
        ASSERT_FALSE(primitives.empty());
        for (const auto& p : primitives) {
            if (solid) EXPECT_EQ(p.token, static_cast<GLenum>(GL_POLYGON_TOKEN));
            else EXPECT_NE(p.token, static_cast<GLenum>(GL_POLYGON_TOKEN));
        }
    }
}

// Unlike the quadric, these shapes need no frame in between: changing state.solid alone takes
// effect on the next call.
TEST_F(Viewer, CubesAndSpheresFollowSolid)
{
    for (int solid : {0, 1}) {
        state.solid = solid;
        const auto primitives = captureFeedback([] {
            glMatrixMode(GL_PROJECTION);
            glPushMatrix();
            glLoadIdentity();
            glOrtho(-5, 5, -5, 5, -5, 5);
            glMatrixMode(GL_MODELVIEW);
            drawCube(2);
            drawSphere(1, 6, 4);
            glMatrixMode(GL_PROJECTION);
            glPopMatrix();
            glMatrixMode(GL_MODELVIEW);
        });
        ASSERT_FALSE(primitives.empty());
        size_t polygons = 0;
        // Counts both shapes together, so a single one drawn in the other style breaks the
        // all-or-none check below.
        for (const auto& p : primitives) polygons += p.token == GL_POLYGON_TOKEN;
        if (solid) EXPECT_EQ(polygons, primitives.size());
        else EXPECT_EQ(polygons, 0u);
    }
}

} // namespace
