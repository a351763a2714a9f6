#include <GL/glut.h>

#include "scene/scene.h"
#include "viewer/state.h"
#include "viewer/viewer.h"

int runViewer(int argc, char** argv)
{
    glutInit(&argc, argv);
    initQuadric();
    loadDolphin();
    glutInitDisplayMode(GLUT_DOUBLE | GLUT_DEPTH | GLUT_RGB);
    glutInitWindowSize(1200, 800);
    glutCreateWindow("Velmora");
    glutDisplayFunc(display);
    glutReshapeFunc(reshape);
    glutKeyboardFunc(keyboard);
    glutSpecialFunc(specialKey);
    glutMouseFunc(mouseButton);
    glutMotionFunc(mouseMotion);
    glutIdleFunc(idle);
    glutMainLoop();
    return 0;
}
