// The level crossing: two posts with barrier arms and a signal, following the train.
#include <GL/glut.h>

#include "park/state.h"
#include "scene/scene.h"

namespace {

// Angles of both arms about y for a train position; turned is false while
// the arms stand upright unrotated.
struct ArmPose {
    bool turned;
    float first, second;
};

ArmPose armPose(float p)
{
    if (p >= 1490 && p <= 1580) return {true, p - 810, 90 - p}; // lowering
    if (p > 1580) return {true, 90, -90};                       // down
    if (p >= 0 && p <= 90) return {true, 90 - p, 270 + p};      // rising
    return {false, 0, 0};
}

// The stop state lasts from the arms starting down until the run restarts.
bool stopShown()
{
    return state.trainPos >= 1490;
}

// A white post 1 by 1 by 2 centred on the arm's pivot.
void drawPost()
{
    glPushMatrix();
        glColor3f(1, 1, 1);
        glScalef(1, 1, 2);
        drawCube(1);
    glPopMatrix();
}

// A post and its arm of twenty stripes, black nearest the post.
void drawBarrier(bool turned, float angle)
{
    drawPost();
    if (turned) glRotatef(angle, 0, 1, 0);
    for (state.stripeIndex = 0; state.stripeIndex < 20; ++state.stripeIndex) {
        if (state.stripeIndex % 2 == 0) glColor3f(0, 0, 0);
        else                            glColor3f(1, 1, 0);
        glTranslatef(0, 0, 0.5f);
        drawCube(0.5);
    }
}

void drawSignal()
{
    glColor3fv(palette[darkGray]);
    glTranslatef(10, -2, -1);
    gluCylinder(quadric, 0.2, 0.2, 3, 20, 20);
    glTranslatef(0, 0, 4);
    glPushMatrix();
        glColor3fv(palette[stopShown() ? red : darkGray]);
        glTranslatef(0, -0.4f, 0.7f);
        drawSphere(0.5, 10, 10);
        glColor3fv(palette[stopShown() ? darkGray : green]);
        glTranslatef(0, 0, -1.5f);
        drawSphere(0.5, 10, 10);
    glPopMatrix();
    glColor3fv(palette[darkGray]);
    glScalef(1.5f, 1, 3);
    drawCube(1);
}

} // namespace

void drawLevelCrossing()
{
    const ArmPose pose = armPose(state.trainPos);
    glPushMatrix();
        glTranslatef(-18, -13, 0);
        glPushMatrix();
            drawBarrier(pose.turned, pose.first);
        glPopMatrix();
        glPushMatrix();
            glTranslatef(5, 6, 0);
            drawBarrier(pose.turned, pose.second);
        glPopMatrix();
        glPushMatrix();
            drawSignal();
        glPopMatrix();
    glPopMatrix();
}
