// The teacup ride: platform, turning turntable, four spinning cups and the central column.
#include <GL/glut.h>

#include "park/state.h"
#include "scene/scene.h"

namespace {

// The cups in drawing order: place on the turntable and colour.
struct Cup {
    float x, y;
    PaletteColor colour;
};
const Cup cups[] = {{-3, 0, blue}, {0, -3, yellow}, {0, 3, magenta}, {3, 0, cyan}};

} // namespace

void drawTeacupRide()
{
    const float spin = -5 * state.rideAngle; // cups and column, relative to the turntable
    glPushMatrix();
        glPushMatrix();
            glScalef(15, 15, 0.1f);
            glColor3fv(palette[red]);
            drawCube(1);
        glPopMatrix();

        glTranslatef(0, 0, 0.1f);
        glRotatef(state.rideAngle, 0, 0, 2);
        glColor3fv(palette[green]);
        gluCylinder(quadric, 7, 7, 3.5, 12, 10);

        glTranslatef(0, 0, 0.5f);
        for (const Cup& cup : cups) {
            glPushMatrix();
                glTranslatef(cup.x, cup.y, 0);
                glRotatef(spin, 0, 0, 3);
                glColor3fv(palette[cup.colour]);
                gluCylinder(quadric, 3, 3, 3, 12, 10);
            glPopMatrix();
        }

        // The column: cone, pole and ball, spinning like the cups.
        glTranslatef(0, 0, 3.25f);
        glRotatef(spin, 0, 0, 3);
        glColor3fv(palette[red]);
        gluCylinder(quadric, 2.5, 1.1, 4, 12, 10);
        glTranslatef(0, 0, 3.25f);
        glColor3fv(palette[darkGray]);
        gluCylinder(quadric, 1.1, 1.1, 3.5, 12, 10);
        glTranslatef(0, 0, 5.725f);
        glColor3fv(palette[lavender]);
        drawSphere(2.25, 10, 10);
    glPopMatrix();
}
