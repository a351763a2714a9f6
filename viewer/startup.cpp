#include <cstdio>
#include <cstring>
#include <string>

#include <GL/glut.h>

#include "park/state.h"
#include "scene/scene.h"
#include "viewer/viewer.h"

namespace {

bool asksForHelp(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--help") == 0) return true;
    return false;
}

void printHelp(const std::string& dataDir)
{
    std::fputs("Usage: velmora [--help] [windowing toolkit options]\n"
               "Shows the animated amusement park in a window named \"Velmora\".\n"
               "\n"
               "Controls:\n"
               "  Left / Right arrow  turn the camera\n"
               "  Up / Down arrow     walk forwards / backwards\n"
               "  left-button drag    turn the whole scene\n"
               "  z / x               zoom in / out\n"
               "  p                   switch between perspective and orthographic projection\n"
               "  f                   switch between filled and wire drawing\n"
               "  d                   switch depth testing off and on\n"
               "  + / -               speed the train up / slow it down\n"
               "\n"
               "The dolphin model \"dolphins.obj\" is looked for in the working directory",
               stdout);
    if (!dataDir.empty()) std::printf(", then in\n  %s\n", dataDir.c_str());
    else                  std::fputs("\n", stdout);
    std::fputs("and the material library it names is read from beside the model found.\n", stdout);
}

} // namespace

int runViewer(int argc, char** argv)
{
    // Help needs no display: it comes before the toolkit looks for one.
    if (asksForHelp(argc, argv)) {
        printHelp(installedDataDir());
        return 0;
    }
    glutInit(&argc, argv);
    initQuadric();
    loadDolphin(chooseModelPath(installedDataDir()).c_str());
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
