// Test builds look for GL errors in every frame and report the first one of
// a frame on standard error, with the step of the frame that raised it.
#include <cstdio>
#include <functional>
#include <string>

#include <GL/glut.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "scene/scene.h"
#include "support/files.h"
#include "support/gl_window.h"
#include "viewer/viewer.h"

namespace {

// What body writes to standard error (file descriptor 2).
std::string standardErrorOf(const std::function<void()>& body)
{
    TempDir dir;
    std::fflush(stderr);
    const int saved = dup(2);
    const int file = open(dir.path("stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(file, 2);
    close(file);
    body();
    std::fflush(stderr);
    dup2(saved, 2);
    close(saved);
    return readFile(dir.path("stderr"));
}

class FrameChecks : public GlTest {};

TEST_F(FrameChecks, ReportTheFirstGlErrorOfAFrameWithTheStepThatRaisedIt)
{
#ifndef VELMORA_GL_CHECKS
    GTEST_SKIP() << "built without VELMORA_GL_CHECKS";
#else
    reshape(1200, 800);
    EXPECT_EQ(standardErrorOf(display), "") << "a sound frame reports nothing";

    glEnable(0x1234); // GL_INVALID_ENUM, left behind by whatever ran before the frame
    glLineWidth(-1);  // GL_INVALID_VALUE: a second error, not reported
    EXPECT_EQ(standardErrorOf(display),
              "display(): GL error 0x0500 (invalid enumerant) in the state before the frame\n");
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR)) << "the check leaves no error behind";
    EXPECT_EQ(standardErrorOf(display), "") << "each frame reports its own errors only";
#endif
}

} // namespace
