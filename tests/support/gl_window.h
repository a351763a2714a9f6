// A real freeglut window with a Mesa context, made on first use, and a
// reader of what GL feedback mode saw.
#pragma once

#include <functional>
#include <vector>

#include <GL/gl.h>
#include <gtest/gtest.h>

// Opens the one test window (1200 by 800, double-buffered RGB with depth) if
// it is not open yet and makes its context current. Fails the test when no
// display can be opened.
void ensureGlWindow();

// Base fixture of GL tests: the window exists, the viewer state holds its
// start values, and the quadric and the dolphin model exist.
class GlTest : public ::testing::Test {
protected:
    void SetUp() override;
};

struct FeedbackVertex {
    float x, y, z;       // window coordinates
    float r, g, b, a;    // colour
};

struct FeedbackPrimitive {
    GLenum token;                        // GL_POINT_TOKEN, GL_LINE_TOKEN, GL_LINE_RESET_TOKEN, GL_POLYGON_TOKEN, ...
    std::vector<FeedbackVertex> vertices;
};

// Runs draw in GL_FEEDBACK mode (GL_3D_COLOR) and returns the primitives it
// sent, in order. Only what survives clipping is reported, so give draw a
// projection that holds everything it draws.
std::vector<FeedbackPrimitive> captureFeedback(const std::function<void()>& draw);

// Reads the current modelview matrix (column-major, 16 floats).
std::vector<float> modelviewMatrix();

// Depth of the modelview matrix stack.
int modelviewDepth();
