// The train: the engine with its drum, stack and puffs, and five coaches.
#include <cassert>
#include <initializer_list>

#include <GL/glut.h>

#include "park/state.h"
#include "scene/scene.h"

namespace {

// Places a car at a track position. A position off the path (a trailing coach
// just after the engine wrapped to 0, or the engine's start value 2870) is
// brought back into the run, so the coaches follow the engine down the last
// loop instead of piling up where placeOnTrack puts positions off the path.
void placeCar(float position)
{
    if (position < 0) position += trainRun;
    else if (position > trackEnd) position -= trainRun;
    placeOnTrack(position);
}

// Four wheels, two on each side, the same on every car; the places are in
// the frame halved along y.
void drawWheels()
{
    for (float side : {1.1f, -1.4f}) {
        glPushMatrix();
            glScalef(1, 0.5f, 1);
            glColor3f(0, 0, 0);
            glTranslatef(1, side, -0.5f);
            drawWheel(0.8f);
            glTranslatef(-2, 0, 0);
            drawWheel(0.8f);
        glPopMatrix();
    }
}

// Two rods whose centres circle with radius r about the point 0.5 below the
// track point; the second rotation undoes the first, so they stay level.
void drawRods(float radius, float angle)
{
    glPushMatrix();
        glColor3f(1, 1, 1);
        glTranslatef(0, 0, -0.5f);
        glRotatef(angle, 0, 1, 0);
        glTranslatef(0, 0, -radius);
        glRotatef(-angle, 0, 1, 0);
        glScalef(1, 0.06f, 0.1f);
        glTranslatef(0, 13, 0);
        drawCube(2);
        glTranslatef(0, -26, 0);
        drawCube(2);
    glPopMatrix();
}

// One puff of three spheres; phase 0 sits on the stack, 89 is the oldest.
void drawPuff(int phaseShift)
{
    const int ph = (state.colorPhase + phaseShift) % 90;
    const float age = static_cast<float>(ph);
    glPushMatrix();
        glColor3f(age / 100, age / 100, age / 100);
        glTranslatef(1.8f - age / 15, -0.2f, age / 50 + 2);
        const float k = age / 100 + 0.1f;
        glScalef(k, k, k);
        drawSphere(1, 10, 10);
        glTranslatef(1, 0, 0);
        drawSphere(0.8, 10, 10);
        glTranslatef(1, 0, 0);
        drawSphere(0.5, 10, 10);
    glPopMatrix();
}

} // namespace

void drawWheel(float radius)
{
    glPushMatrix();
        glScalef(1, 0.2f, 1);
        drawSphere(radius, 5, 5);
        glTranslatef(0, 2, 0);
        drawSphere(radius, 5, 5);
    glPopMatrix();
}

void drawDrum(float edge)
{
    for (int a = 0; a < 360; a += 10) {
        glPushMatrix();
            glRotatef(static_cast<float>(a), 0, 1, 0);
            drawCube(edge);
        glPopMatrix();
    }
}

void drawEngine()
{
    glPushMatrix();
        placeCar(state.trainPos);
        drawWheels();
        drawRods(0.2f, state.wheelAngle);

        // Blue body with the red drum along its top.
        glPushMatrix();
            glTranslatef(0, 0, 0.2f);
            glColor3f(0, 0, 1);
            glScalef(4, 1.4f, 1.4f);
            drawCube(1);
            glTranslatef(0.01f, 0, 0.5f);
            glScalef(1.1f, 0.7f, 0.7f);
            glColor3f(1, 0, 0);
            glRotatef(90, 0, 0, 1);
            drawDrum(1);
        glPopMatrix();

        // The stack at the front.
        glPushMatrix();
            glTranslatef(2, -0.3f, 1);
            glColor3fv(palette[darkGray]);
            gluCylinder(quadric, 0.1, 0.1, 1, 12, 1);
        glPopMatrix();

        for (int shift : {0, 30, 60}) drawPuff(shift);
    glPopMatrix();
}

void drawCoach(int n)
{
    // Coaches 1 and 3 add their offset to the rod angle, 2, 4 and 5 subtract it.
    static const int rodSign[5] = {1, -1, 1, -1, -1};
    assert(n >= 1 && n <= 5);
    glPushMatrix();
        placeCar(state.trainPos - static_cast<float>(state.carOffset));
        drawWheels();
        drawRods(0.3f, state.wheelAngle + static_cast<float>(rodSign[n - 1] * state.carOffset));

        // Yellow body with a black block showing above its top.
        glTranslatef(0, 0, 0.2f);
        glColor3f(1, 1, 0);
        glScalef(4, 1.4f, 1.4f);
        drawCube(1);
        glTranslatef(0, 0, 0.3f);
        glColor3f(0, 0, 0);
        drawCube(0.99);
    glPopMatrix();
}

void drawTrain()
{
    drawEngine();
    for (int n = 1; n <= 5; ++n) {
        state.carOffset = 30 * n;
        drawCoach(n);
    }
}
