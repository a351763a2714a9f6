// The park scene: the frame and its sections.
#pragma once

#include "glm/glm.h"

// Draws the whole park from the viewer state and swaps the buffers.
void display();

// A cube of the given edge, filled when `solid` is set, else a wire frame.
void drawCube(double edge);

// A sphere of the given radius, filled when `solid` is set, else a wire frame.
void drawSphere(double radius, int slices, int stacks);

// Gives `quadric` the fill style when `solid` is set, else the line style.
void setQuadricStyle();

// Last track position on the path; the path starts at 0.
constexpr float trackEnd = 2860;

// Track path: multiplies the chain of the piece holding position onto the
// current matrix and returns the piece number 1 ... 10 (0: none, no change).
int applyTrackPiece(float position);

// applyTrackPiece, then the fixed offset of the track point frame.
int placeOnTrack(float position);

// The dolphin model, read once by loadDolphin and drawn by every frame.
extern GlmModel* dolphinModel;

// Reads the model at path (and the material library beside it) into
// dolphinModel; a missing model or material library ends the program with
// status 1.
void loadDolphin(const char* path);

// The sections, in the order the frame calls them.
void drawDolphin();
void drawGroundPlate();
void drawTrack();
void drawTeacupRide();
void drawLevelCrossing();
void drawTrain();

// One arch over the track in colour (r, g, b), drawn in the piece frame.
void drawArch(float r, float g, float b);

// The lead car at trainPos. A car whose position is off the path is drawn
// at that position brought back into the run (plus or minus trainRun).
void drawEngine();

// Coach n (1 ... 5) at trainPos - carOffset, wrapped like the engine.
void drawCoach(int n);

// One wheel: two thin discs side by side along y.
void drawWheel(float radius);

// A 36-sided drum around the local y axis, edge long along it.
void drawDrum(float edge);
