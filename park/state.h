// What the viewer and the scene share: the process-wide viewer state, the
// palette and the quadric. The viewer's callbacks write the state and the
// scene draws from it; kept below both, so that the scene depends on
// nothing of the viewer.
#pragma once

#include <GL/glu.h>

// Every variable the callbacks write and the frame reads, with its start
// value. Tests reset it with `state = ViewerState{}`.
struct ViewerState {
    // Camera and projection.
    float eyeX = 0;          // eye position, x
    float eyeZ = -5;         // eye position, z; the first reshape sets 38
    float lookX = 0;         // point looked at, x
    float lookZ = 0;         // point looked at, z
    float heading = 0;       // walking direction in radians; 0 looks along -z
    float turnStep = 0.125f; // heading change per left/right arrow
    float walkStep = 0.125f; // eye movement per up/down arrow
    int orthoView = 0;       // 0 perspective, 1 orthographic
    float orthoSize = 20;    // half height of the orthographic box
    float zoom = 1;          // uniform scale of the whole scene
    float zoomStep = 1.125f; // factor of one zoom step
    float rotX = 0;          // drag rotation about x, degrees
    float rotY = 0;          // drag rotation about y, degrees
    int winWidth = 0;        // window size last given to reshape
    int winHeight = 0;

    // Input and drawing mode.
    int lastX = 0;           // last mouse position of a left press or a drag
    int lastY = 0;
    int dragState = 0;       // 0 left button held (start), -1 released
    int depthOn = 1;         // whether key d last enabled depth testing
    int solid = 0;           // 1 filled primitives, 0 wire frames
    int speedBoost = 0;      // speed adjustment, steps of 5

    // Animation, advanced by the tick.
    float dolphinAngle = 0;  // phase of the dolphin's flight, degrees
    float wheelAngle = 0;    // phase of the circling rods, degrees
    int colorPhase = 0;      // drives the puffs' shade, size and rise
    float trainPos = 2870;   // lead car's track position; the first tick makes it 0
    float rideAngle = 0;     // spin of the teacup ride, degrees
    float spinStep = 0.125f; // rideAngle increment per tick

    // Working variables of the frame.
    int carOffset = 0;       // distance behind the lead car of the car being drawn
    int stripeIndex = 0;     // stripe being drawn on a barrier arm
};

extern ViewerState state;

// Length of one run of the train: the tick wraps trainPos within it.
constexpr float trainRun = 2820;

// The thirteen named colours, indices into `palette`.
enum PaletteColor {
    red, green, blue, yellow, magenta, cyan, white,
    darkGray, lavender, orange, pink, lightGray, brown,
    paletteSize
};
extern const GLfloat palette[paletteSize][3];

// The one quadric every cylinder and cone is drawn with.
extern GLUquadric* quadric;

// Creates `quadric` with the line draw style.
void initQuadric();
