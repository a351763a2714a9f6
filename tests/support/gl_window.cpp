/*
 * Shares one GLUT window among the GL tests, puts viewer and GL state back to a known start before
 * each, and turns what a draw callback emits into a list of primitives. SetUp makes the window
 * current, which the capture and matrix queries rely on for their GL context.
 */
#include "support/gl_window.h"

#include <cstdlib>

#include <GL/glut.h>

#include "park/state.h"
#include "scene/scene.h"

namespace {
int window = 0;
}

void ensureGlWindow()
{
    // The window id outlives each test, so glutInit and window creation are not repeated once a
    // window exists.
    if (window == 0) {
        const char* display = std::getenv("DISPLAY");
        ASSERT_TRUE(display && *display) << "GL tests need a display: run them under Xvfb";
        int argc = 1;
        char name[] = "gl_tests";
        char* argv[] = {name, nullptr};
        glutInit(&argc, argv);
        glutInitDisplayMode(GLUT_DOUBLE | GLUT_DEPTH | GLUT_RGB);
        glutInitWindowSize(1200, 800);
        window = glutCreateWindow("Velmora");
        ASSERT_NE(window, 0);
    }
    glutSetWindow(window);
}

void GlTest::SetUp()
{
    ensureGlWindow();
    // A fatal assertion only returns from ensureGlWindow, so without this check the GL calls below
    // would run with no context.
    if (HasFatalFailure()) return;
    state = ViewerState{};
    if (!quadric) initQuadric();
    // Frames draw the dolphin that start-up reads: read the shipped one once.
    if (!dolphinModel) dolphinModel = glmReadOBJ(VELMORA_ASSETS_DIR "/dolphins.obj");
    gluQuadricDrawStyle(quadric, GLU_LINE);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_COLOR_MATERIAL);
    glColor4f(1, 1, 1, 1);
    // Each glGetError call clears one recorded flag, so loop until errors left by earlier tests
    // are gone.
    while (glGetError() != GL_NO_ERROR) {}
}

std::vector<FeedbackPrimitive> captureFeedback(const std::function<void()>& draw)
{
    std::vector<GLfloat> buffer(1 << 16);
    GLint used = -1;
    // Leaving feedback mode returns the count of floats written, or a negative number on overflow.
    // The buffer then grows from 65536 to 262144 floats and draw runs again, so draw must be
    // repeatable.
    while (used < 0) {
        glFeedbackBuffer(static_cast<GLsizei>(buffer.size()), GL_3D_COLOR, buffer.data());
        glRenderMode(GL_FEEDBACK);
        draw();
        used = glRenderMode(GL_RENDER);
        if (used < 0) buffer.resize(buffer.size() * 4); // overflowed: draw again into more room
    }

    std::vector<FeedbackPrimitive> primitives;
    size_t i = 0;
    auto vertex = [&] {
        // GL_3D_COLOR gives seven floats per vertex: x, y, z, then RGBA.
        FeedbackVertex v{buffer[i], buffer[i + 1], buffer[i + 2], buffer[i + 3], buffer[i + 4], buffer[i + 5], buffer[i + 6]};
        i += 7;
        return v;
    };
    while (i < static_cast<size_t>(used)) {
        FeedbackPrimitive p;
        p.token = static_cast<GLenum>(buffer[i++]);
        switch (p.token) {
        case GL_POINT_TOKEN:
        case GL_BITMAP_TOKEN:
        case GL_DRAW_PIXEL_TOKEN:
        case GL_COPY_PIXEL_TOKEN:
            p.vertices.push_back(vertex());
            break;
        case GL_LINE_TOKEN:
        case GL_LINE_RESET_TOKEN:
            p.vertices.push_back(vertex());
            p.vertices.push_back(vertex());
            break;
        // A vertex count follows the token, so a triangle takes 2 + 3 * 7 = 23 floats.
        case GL_POLYGON_TOKEN: {
            const int n = static_cast<int>(buffer[i++]);
            for (int k = 0; k < n; ++k) p.vertices.push_back(vertex());
            break;
        }
        // Skips the marker's value; the token is still recorded, with no vertices.
        case GL_PASS_THROUGH_TOKEN:
            ++i;
            break;
        default:
            // An unknown token has no known length, so parsing cannot continue past it.
            ADD_FAILURE() << "unknown feedback token " << p.token;
            return primitives;
        }
        primitives.push_back(p);
    }
    return primitives;
}

std::vector<float> modelviewMatrix()
{
    std::vector<float> m(16);
    glGetFloatv(GL_MODELVIEW_MATRIX, m.data());
    return m;
}

int modelviewDepth()
{
    // The depth is 1 when nothing is pushed.
    GLint depth = 0;
    glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &depth);
    return depth;
}
