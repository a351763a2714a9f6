// Preloaded into a GLUT program (LD_PRELOAD) to time its frames without
// touching it: every glXSwapBuffers ends a frame. After the first frame it
// notes the time since VELMORA_PROBE_T0 (CLOCK_MONOTONIC nanoseconds, taken
// by the launcher before it started the program); after VELMORA_PROBE_WARMUP
// more frames it starts the clock, and after VELMORA_PROBE_FRAMES measured
// frames it writes its findings to VELMORA_PROBE_OUT and ends the process.
#include <dlfcn.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include <GL/gl.h>
#include <GL/glx.h>

namespace {

long long nowNs()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1000000000ll + t.tv_nsec;
}

long long envNumber(const char* name, long long fallback)
{
    const char* text = std::getenv(name);
    return text && *text ? std::atoll(text) : fallback;
}

long long frames = 0;
long long firstFrameNs = 0;
long long clockStartNs = 0;
char renderer[256] = "";

} // namespace

extern "C" void glXSwapBuffers(Display* display, GLXDrawable drawable)
{
    using Swap = void (*)(Display*, GLXDrawable);
    static const Swap realSwap = reinterpret_cast<Swap>(dlsym(RTLD_NEXT, "glXSwapBuffers"));
    static const long long warmup = envNumber("VELMORA_PROBE_WARMUP", 10);
    static const long long measured = envNumber("VELMORA_PROBE_FRAMES", 200);

    realSwap(display, drawable);
    ++frames;
    if (frames == 1) {
        glFinish();
        firstFrameNs = nowNs() - envNumber("VELMORA_PROBE_T0", nowNs());
        const GLubyte* name = glGetString(GL_RENDERER);
        std::snprintf(renderer, sizeof renderer, "%s", name ? reinterpret_cast<const char*>(name) : "?");
    }
    if (frames == 1 + warmup) {
        glFinish();
        clockStartNs = nowNs();
    }
    if (frames == 1 + warmup + measured) {
        glFinish();
        const double seconds = (nowNs() - clockStartNs) / 1e9;
        const char* path = std::getenv("VELMORA_PROBE_OUT");
        FILE* out = path ? std::fopen(path, "w") : stdout;
        if (out) {
            std::fprintf(out, "first_frame_ms=%.3f frames=%lld seconds=%.6f fps=%.2f ms_per_frame=%.4f renderer=\"%s\"\n",
                         firstFrameNs / 1e6, measured, seconds, measured / seconds,
                         seconds * 1000 / measured, renderer);
            std::fclose(out);
        }
        _exit(0);
    }
}
