#include <GL/glut.h>

#include "scene/scene.h"
#include "viewer/state.h"

// Placeholder until the section lands.
int applyTrackPiece(float) { return 0; }
int placeOnTrack(float position) { int piece = applyTrackPiece(position); glTranslatef(0, -10, 0); return piece; }
