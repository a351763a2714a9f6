/*
 * Sets viewport and projection from the window size and state.orthoView, for both GLUT's resize
 * events and the projection key.
 */
#include <GL/glut.h>

#include "park/state.h"
#include "viewer/viewer.h"

void reshape(int width, int height)
{
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glViewport(0, 0, width, height);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    if (state.orthoView) {
        const double s = state.orthoSize;
        glOrtho(-1.75 * s, 1.75 * s, -s, s, -2 * s, 2 * s);
        state.eyeZ = 0;
    } else {
        // A minimised window reports height 0; keep the aspect finite.
        const int h = height > 0 ? height : 1;
        gluPerspective(60, static_cast<double>(width) / h, 0.1, 100);
        state.eyeZ = 38;
        // Key 0 takes no step; it only re-aims the look point from the reset eyeZ.
        walkCamera(0);
    }
    glEnable(GL_DEPTH_TEST);
    state.winWidth = width;
    state.winHeight = height;
}
