/*
 * Starts the viewer: runViewer answers a help or version request and returns, or else loads the
 * dolphin model, opens the window, registers the callbacks and enters GLUT's event loop. The model
 * path is chosen with the same installedDataDir result that the help text shows.
 */
#include <cstdio>
#include <cstring>
#include <string>

#include <GL/glut.h>

#include "glm/glm.h"
#include "park/state.h"
#include "scene/scene.h"
#include "viewer/viewer.h"

namespace {

// Whether flag stands among the arguments (the toolkit's take the rest).
bool asksFor(const char* flag, int argc, char** argv)
{
    // Starts at 1 to skip the program name; only an exact match counts, so --help=x is not taken.
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], flag) == 0) return true;
    return false;
}

void printHelp(const std::string& dataDir)
{
    std::fputs("Usage: velmora [--help | --version] [windowing toolkit options]\n"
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
    // The text above stops mid-sentence without a newline; either branch ends that line, and an
    // empty dataDir leaves out the second place.
    if (!dataDir.empty()) std::printf(", then in\n  %s\n", dataDir.c_str());
    else                  std::fputs("\n", stdout);
    std::fputs("and the material library it names is read from beside the model found.\n"
               "A model without triangles is warned of, and the park runs without the dolphin.\n",
               stdout);
}

// A model that reads but draws nothing is most likely the wrong file: said
// once, and the park runs without its dolphin.
void warnOfEmptyModel(const std::string& path)
{
    // The null test comes first because ntris is read through the pointer.
    if (dolphinModel && dolphinModel->ntris == 0)
        std::fprintf(stderr, "velmora: warning: \"%s\" has no triangles: the dolphin is not drawn\n", path.c_str());
}

} // namespace

int runViewer(int argc, char** argv)
{
    // Help and version need no display: they come before the toolkit looks
    // for one.
    if (asksFor("--help", argc, argv)) {
        printHelp(installedDataDir());
        return 0;
    }
    if (asksFor("--version", argc, argv)) {
        std::printf("velmora %s\n", VELMORA_VERSION);
        return 0;
    }
    // GLUT takes its own options out of argv here and lowers argc to match.
    glutInit(&argc, argv);
    initQuadric();
    const std::string modelPath = chooseModelPath(installedDataDir());
    loadDolphin(modelPath.c_str());
    warnOfEmptyModel(modelPath);
    // Mode and size apply to windows created later, so both precede glutCreateWindow.
    glutInitDisplayMode(GLUT_DOUBLE | GLUT_DEPTH | GLUT_RGB);
    glutInitWindowSize(1200, 800);
    glutCreateWindow("Velmora");
    // The display, reshape, key and mouse callbacks attach to the current window, so one must
    // exist first.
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
