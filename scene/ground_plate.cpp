#include <GL/gl.h>

#include "scene/scene.h"

// The plate the park stands on: 120 by 60 units, its top at z = -0.07.
void drawGroundPlate()
{
    glPushMatrix();
        glTranslatef(0, 0, -0.1f);
        glScalef(2, 1, 0.001f);
        glColor3f(0.7f, 1, 0.5f);
        drawCube(60);
    glPopMatrix();
}
