// Times frames of the viewer and of an empty GLUT program in their own
// processes, through the preloaded frame probe (frame_probe.cpp).
//
//   bench_frame park VIEWER PROBE DIR [FRAMES]   the viewer, started in DIR
//   bench_frame park-no-dolphin VIEWER PROBE [FRAMES]
//                                                the viewer with an empty
//                                                dolphins.obj: what is left
//                                                without the dolphin
//   bench_frame empty PROBE [FRAMES]             clear and swap only
//
// Prints one line of key=value fields: time from process start to the first
// frame, frames per second after a warm-up, and the GL renderer.
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <GL/glut.h>

namespace {

long long nowNs()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1000000000ll + t.tv_nsec;
}

int usage()
{
    std::fprintf(stderr,
                 "usage: bench_frame park VIEWER PROBE DIR [FRAMES]\n"
                 "       bench_frame park-no-dolphin VIEWER PROBE [FRAMES]\n"
                 "       bench_frame empty PROBE [FRAMES]\n");
    return 2;
}

// The empty frame, run in the child: the viewer's window, cleared and
// swapped as fast as the event loop goes.
void emptyDisplay()
{
    glClearColor(1, 1, 1, 0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glFlush();
    glutSwapBuffers();
}

void emptyIdle() { glutPostRedisplay(); }

int runEmptyWindow(int argc, char** argv)
{
    glutInit(&argc, argv);
    glutInitDisplayMode(GLUT_DOUBLE | GLUT_DEPTH | GLUT_RGB);
    glutInitWindowSize(1200, 800);
    glutCreateWindow("Velmora empty frame");
    glutDisplayFunc(emptyDisplay);
    glutIdleFunc(emptyIdle);
    glutMainLoop();
    return 0;
}

// Starts program in dir with the probe preloaded, waits for it and prints
// what the probe found, prefixed with the frame's name.
int measure(const char* name, const char* program, const char* argument, const char* probe,
            const char* dir, const char* frames)
{
    char outPath[] = "/tmp/velmora-probe-XXXXXX";
    const int outFd = mkstemp(outPath);
    if (outFd < 0) {
        std::perror("mkstemp");
        return 1;
    }
    close(outFd);

    // The child changes directory before it starts the program.
    char programPath[4096];
    if (!realpath(program, programPath)) {
        std::perror(program);
        return 1;
    }
    char probePath[4096];
    if (!realpath(probe, probePath)) {
        std::perror(probe);
        return 1;
    }

    const long long t0 = nowNs();
    const pid_t child = fork();
    if (child == 0) {
        if (dir && chdir(dir) != 0) {
            std::perror(dir);
            _exit(1);
        }
        setenv("LD_PRELOAD", probePath, 1);
        setenv("VELMORA_PROBE_OUT", outPath, 1);
        setenv("VELMORA_PROBE_T0", std::to_string(t0).c_str(), 1);
        if (frames) setenv("VELMORA_PROBE_FRAMES", frames, 1);
        execl(programPath, programPath, argument, static_cast<char*>(nullptr));
        std::perror(programPath);
        _exit(127);
    }
    int status = 0;
    waitpid(child, &status, 0);

    char line[1024] = "";
    FILE* in = std::fopen(outPath, "r");
    const bool got = in && std::fgets(line, sizeof line, in) && *line;
    if (in) std::fclose(in);
    std::remove(outPath);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || !got) {
        std::fprintf(stderr, "bench_frame: %s ended without a measurement (status %d)\n", program, status);
        return 1;
    }
    std::printf("frame=%s %s", name, line);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc >= 2 && std::strcmp(argv[1], "--empty-window") == 0) return runEmptyWindow(argc, argv);
    if (argc < 2) return usage();
    const std::string mode = argv[1];

    if (mode == "park" && (argc == 5 || argc == 6))
        return measure("park", argv[2], nullptr, argv[3], argv[4], argc == 6 ? argv[5] : nullptr);

    if (mode == "park-no-dolphin" && (argc == 4 || argc == 5)) {
        // A dolphins.obj without a single element: the viewer reads it and
        // draws nothing for the dolphin.
        char dir[] = "/tmp/velmora-nodolphin-XXXXXX";
        if (!mkdtemp(dir)) {
            std::perror("mkdtemp");
            return 1;
        }
        const std::string model = std::string(dir) + "/dolphins.obj";
        if (FILE* file = std::fopen(model.c_str(), "w")) std::fclose(file);
        const int result = measure("park-no-dolphin", argv[2], nullptr, argv[3], dir, argc == 5 ? argv[4] : nullptr);
        std::remove(model.c_str());
        rmdir(dir);
        return result;
    }

    if (mode == "empty" && (argc == 3 || argc == 4)) {
        char self[4096];
        const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
        if (length <= 0) return 1;
        self[length] = '\0';
        return measure("empty", self, "--empty-window", argv[2], nullptr, argc == 4 ? argv[3] : nullptr);
    }
    return usage();
}
