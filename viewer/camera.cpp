// The camera's walk, shared by the arrow keys and reshape.
#include <cmath>

#include <GL/glut.h>

#include "park/state.h"
#include "viewer/viewer.h"

void walkCamera(int key)
{
    // The heading is in radians, with 0 facing negative z: at a walkStep of 2, the up key takes
    // eyeZ from 38 to 36.
    const double c = std::cos(static_cast<double>(state.heading));
    const double s = std::sin(static_cast<double>(state.heading));
    if (key == GLUT_KEY_UP) {
        state.eyeZ = static_cast<float>(state.eyeZ - c * state.walkStep);
        state.eyeX = static_cast<float>(state.eyeX + s * state.walkStep);
    } else if (key == GLUT_KEY_DOWN) {
        state.eyeZ = static_cast<float>(state.eyeZ + c * state.walkStep);
        state.eyeX = static_cast<float>(state.eyeX - s * state.walkStep);
    }
    // Runs for every key, so a turn, or reshape's call with 0, re-aims the view without moving the
    // eye.
    state.lookZ = static_cast<float>(state.eyeZ - c);
    state.lookX = static_cast<float>(state.eyeX + s);
}
