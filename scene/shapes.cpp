// Solid or wire drawing: the one place that reads `solid` to choose how
// cubes, spheres and the quadric's cylinders and cones are drawn.
#include <GL/glut.h>

#include "park/state.h"
#include "scene/scene.h"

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

void setQuadricStyle()
{
    gluQuadricDrawStyle(quadric, state.solid ? GLU_FILL : GLU_LINE);
}
