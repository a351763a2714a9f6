#include <GL/glut.h>

#include "scene/scene.h"
#include "viewer/state.h"

// Placeholder until the section lands.
void drawTeacupRide() {}
