/*
 * Advances the shared animation state one step per idle call and requests a redraw.
 */
#include <GL/glut.h>

#include "park/state.h"
#include "viewer/viewer.h"

void idle()
{
    state.dolphinAngle += 10;
    state.colorPhase += state.speedBoost / 10 + 2;
    state.wheelAngle += static_cast<float>(20 + state.speedBoost);
    state.trainPos += static_cast<float>(5 + state.speedBoost / 4);
    if (state.trainPos >= trainRun) state.trainPos = 0;
    // A speedBoost of -40 steps by -5, so a backward run wraps too.
    if (state.trainPos < 0) state.trainPos = trainRun;
    glutPostRedisplay();
    state.rideAngle += state.spinStep;
    glutPostRedisplay();
}
