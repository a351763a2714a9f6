/*
 * Turns GLUT key and mouse events into changes of the shared state, then requests a redraw. Arrow
 * keys go on through walkCamera to move or re-aim the eye, and a drag runs from mouseButton's
 * press through mouseMotion to the release.
 */
#include <GL/glut.h>

#include "park/state.h"
#include "viewer/viewer.h"

void keyboard(unsigned char key, int, int)
{
    switch (key) {
    case '+': state.speedBoost += 5; break;
    case '-': state.speedBoost -= 5; break;
    case 'd':
        state.depthOn = !state.depthOn;
        if (state.depthOn) glEnable(GL_DEPTH_TEST);
        else               glDisable(GL_DEPTH_TEST);
        break;
    case 'f': state.solid = !state.solid; break;
    case 'p':
        state.orthoView = !state.orthoView;
        // Reads the flipped orthoView, so it must follow the toggle; the stored size stands in for
        // a resize event.
        reshape(state.winWidth, state.winHeight);
        break;
    case 'z': state.zoom *= state.zoomStep; break;
    case 'x': state.zoom /= state.zoomStep; break;
    default: break;
    }
    glutPostRedisplay();
}

void specialKey(int key, int, int)
{
    switch (key) {
    case GLUT_KEY_LEFT:  state.heading -= state.turnStep; break;
    case GLUT_KEY_RIGHT: state.heading += state.turnStep; break;
    // The heading stays as it is and walkCamera takes the step; other special keys return without
    // a redraw.
    case GLUT_KEY_UP:
    case GLUT_KEY_DOWN:  break;
    default: return;
    }
    walkCamera(key);
    glutPostRedisplay();
}

void mouseButton(int button, int buttonState, int x, int y)
{
    if (button != GLUT_LEFT_BUTTON) return;
    if (buttonState == GLUT_DOWN) {
        state.dragState = 0;
        state.lastX = x;
        state.lastY = y;
    } else {
        state.dragState = -1;
    }
    glutPostRedisplay();
}

void mouseMotion(int x, int y)
{
    if (state.dragState != 0) return;
    // Moving from x 100 to 110 adds 2 to rotY.
    state.rotY = static_cast<float>(state.rotY - (state.lastX - x) / 5.0);
    state.rotX = static_cast<float>(state.rotX - (state.lastY - y) / 5.0);
    glutPostRedisplay();
    state.lastX = x;
    state.lastY = y;
}
