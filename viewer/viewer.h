// The viewer's callbacks and start-up.
#pragma once

#include <string>

// Sets viewport and projection for the window size and mode; resets eyeZ.
void reshape(int width, int height);

// Character keys: speed, depth test, solid/wire, projection, zoom.
void keyboard(unsigned char key, int x, int y);

// Arrow keys: turn and walk the camera.
void specialKey(int key, int x, int y);

// Left button press and release start and end a drag.
void mouseButton(int button, int buttonState, int x, int y);

// A drag turns the scene by a fifth of a degree per pixel.
void mouseMotion(int x, int y);

// Steps the eye for the up and down arrows, then puts the point looked at
// one unit ahead of it.
void walkCamera(int key);

// Advances the animation by one tick.
void idle();

// Start-up: quadric, model, window, callbacks, event loop. Never returns,
// except after printing the help for an argument "--help" (status 0).
int runViewer(int argc, char** argv);

// The data directory of the installation the running executable belongs
// to, ending in "/" (for bin/velmora, share/velmora/ beside bin/); empty
// when the executable's location cannot be read.
std::string installedDataDir();

// The model file to read: "dolphins.obj" in the working directory when it
// is a readable file, else the one in dataDir when that is, else
// "dolphins.obj" again, so the reader's failure names the working directory's.
std::string chooseModelPath(const std::string& dataDir);
