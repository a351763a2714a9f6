// The park scene: the frame and its sections.
#pragma once

#include "glm/glm.h"

// Draws the whole park from the viewer state and swaps the buffers.
void display();

// A cube of the given edge, filled when `solid` is set, else a wire frame.
void drawCube(double edge);

// A sphere of the given radius, filled when `solid` is set, else a wire frame.
void drawSphere(double radius, int slices, int stacks);

// Track path: multiplies the chain of the piece holding position onto the
// current matrix and returns the piece number 1 ... 10 (0: none, no change).
int applyTrackPiece(float position);

// applyTrackPiece, then the fixed offset of the track point frame.
int placeOnTrack(float position);

// The dolphin model, read once by loadDolphin and drawn by every frame.
extern GlmModel* dolphinModel;

// Reads "dolphins.obj" from the working directory into dolphinModel; a
// missing model or material library ends the program with status 1.
void loadDolphin();

// The sections, in the order the frame calls them.
void drawDolphin();
void drawGroundPlate();
void drawTrack();
void drawTeacupRide();
void drawLevelCrossing();
void drawTrain();
