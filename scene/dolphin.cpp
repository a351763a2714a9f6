#include <GL/glut.h>

#include "glm/glm.h"
#include "park/state.h"
#include "scene/scene.h"

GlmModel* dolphinModel = nullptr;

void loadDolphin(const char* path)
{
    dolphinModel = glmReadOBJ(path);
}

// The dolphin flies a circle of radius 7, 8 units above the park, looping
// about the circle's radial direction with a loop radius of 2.
void drawDolphin()
{
    glPushMatrix();
        glColor3f(0.5f, 0.5f, 1);
        glTranslatef(0, 0, 8);
        glRotatef(static_cast<float>(state.dolphinAngle / 2.5), 0, 0, 1);
        glTranslatef(7, 0, 0);
        glRotatef(-state.dolphinAngle, 1, 0, 0);
        glTranslatef(0, 0, 2);
        glScalef(0.003f, 0.003f, 0.003f);
        glRotatef(-90, 0, 0, 1);
        glRotatef(90, 1, 0, 0);
        glmDraw(dolphinModel, DRAW_WIRE);
    glPopMatrix();
}
