#include "park/state.h"

ViewerState state;

const GLfloat palette[paletteSize][3] = {
    {1, 0, 0},             // red
    {0, 1, 0},             // green
    {0, 0, 1},             // blue
    {1, 1, 0},             // yellow
    {1, 0, 1},             // magenta
    {0, 1, 1},             // cyan
    {1, 1, 1},             // white
    {0.25f, 0.25f, 0.25f}, // darkGray
    {0.6f, 0.4f, 0.7f},    // lavender
    {0.98f, 0.625f, 0.12f},// orange
    {0.98f, 0.04f, 0.7f},  // pink
    {0.75f, 0.75f, 0.75f}, // lightGray
    {0.6f, 0.4f, 0.12f},   // brown
};

GLUquadric* quadric = nullptr;

void initQuadric()
{
    quadric = gluNewQuadric();
    gluQuadricDrawStyle(quadric, GLU_LINE);
}
