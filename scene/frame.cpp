#include <GL/glut.h>

#include "scene/scene.h"
#include "viewer/state.h"

void drawCube(double edge)
{
    if (state.solid) glutSolidCube(edge);
    else             glutWireCube(edge);
}

void drawSphere(double radius, int slices, int stacks)
{
    if (state.solid) glutSolidSphere(radius, slices, stacks);
    else             glutWireSphere(radius, slices, stacks);
}

void display()
{
    glClearColor(1, 1, 1, 0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    if (!state.orthoView)
        gluLookAt(state.eyeX, 0, state.eyeZ, state.lookX, 0, state.lookZ, 0, 1, 0);
    glRotatef(state.rotX, 1, 0, 0);
    glRotatef(state.rotY, 0, 1, 0);
    glScalef(state.zoom, state.zoom, state.zoom);
    glRotatef(-80, 1, 0, 0);
    gluQuadricDrawStyle(quadric, state.solid ? GLU_FILL : GLU_LINE);

    drawDolphin();
    drawGroundPlate();
    drawTrack();
    glTranslatef(0, 0, 1); // the ride, the crossing and the train stand one unit higher
    drawTeacupRide();
    drawLevelCrossing();
    drawTrain();

    glFlush();
    glutSwapBuffers();
}
