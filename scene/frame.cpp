#include <cstdio>

#include <GL/glut.h>

#include "park/state.h"
#include "scene/scene.h"

namespace {

// Test builds look for a GL error after every step of the frame and report
// the first one of each frame, naming the step that raised it.
struct GlCheck {
    bool reported = false;
    void operator()([[maybe_unused]] const char* step)
    {
#ifdef VELMORA_GL_CHECKS
        const GLenum error = glGetError();
        if (error == GL_NO_ERROR) return;
        while (glGetError() != GL_NO_ERROR) {}
        if (!reported)
            std::fprintf(stderr, "display(): GL error 0x%04X (%s) in %s\n", error,
                         reinterpret_cast<const char*>(gluErrorString(error)), step);
        reported = true;
#endif
    }
};

} // namespace

void display()
{
    GlCheck check;
    check("the state before the frame");
    glClearColor(1, 1, 1, 0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    if (!state.orthoView)
        gluLookAt(state.eyeX, 0, state.eyeZ, state.lookX, 0, state.lookZ, 0, 1, 0);
    glRotatef(state.rotX, 1, 0, 0);
    glRotatef(state.rotY, 0, 1, 0);
    glScalef(state.zoom, state.zoom, state.zoom);
    glRotatef(-80, 1, 0, 0);
    setQuadricStyle();
    check("the camera and scene transform");

    drawDolphin();
    check("drawDolphin");
    drawGroundPlate();
    check("drawGroundPlate");
    drawTrack();
    check("drawTrack");
    glTranslatef(0, 0, 1); // the ride, the crossing and the train stand one unit higher
    drawTeacupRide();
    check("drawTeacupRide");
    drawLevelCrossing();
    check("drawLevelCrossing");
    drawTrain();
    check("drawTrain");

    glFlush();
    glutSwapBuffers();
    check("the buffer swap");
}
