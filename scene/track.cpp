// The roller-coaster track: sleepers, rails and the arches of the covered stretches.
#include <GL/glut.h>

#include "park/state.h"
#include "scene/scene.h"

void drawArch(float r, float g, float b)
{
    for (int k = -20; k <= 200; k += 20) {
        glPushMatrix();
            glTranslatef(0, 0, 4);
            glColor3f(r, g, b);
            glTranslatef(0, -10, 0); // 4 units above the track point
            if (k == -20) {          // left wall, from the track bed up to the ring
                glTranslatef(0, 0, -2);
                glScalef(1, 1, 4);
            } else if (k == 200) {   // right wall
                glRotatef(180, 1, 0, 0);
                glTranslatef(0, 0, 2);
                glScalef(1, 1, 4);
            } else {                 // a box of the half ring of radius 2
                glRotatef(static_cast<float>(k), 1, 0, 0);
            }
            glTranslatef(0, 2, 0);
            glScalef(1.2f, 0.2f, 0.5f);
            drawCube(2);
        glPopMatrix();
    }
}

void drawTrack()
{
    for (float s = 0; s < trackEnd + 10; s += 10) { // 0, 10, ... 2860: 287 positions
        glPushMatrix();
            const int piece = applyTrackPiece(s);
            if ((piece == 5 && s >= 1380) || (piece == 6 && s <= 1560))
                drawArch(0.6f, 0.4f, 0.7f);
            if (piece == 8 && s <= 2400)
                drawArch(0.98f, 0.04f, 0.7f);
            glTranslatef(0, -10, 0); // the track point frame

            glColor3fv(palette[brown]);
            glPushMatrix();
                glScalef(0.2f, 1, 0.1f);
                drawCube(2);
            glPopMatrix();

            // Two rail segments, 0.6 left and right of the centre line.
            glColor3fv(palette[darkGray]);
            glScalef(1, 0.06f, 0.1f);
            glTranslatef(0, 10, 1);
            drawCube(2);
            glTranslatef(0, -20, 0);
            drawCube(2);
        glPopMatrix();
    }
}
