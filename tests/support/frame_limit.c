/*
 * Preloaded into the viewer to end it cleanly after VELMORA_FRAMES frames
 * (default 300), so that valgrind or LeakSanitizer can run their exit checks
 * on a process whose event loop never returns. It wraps glutSwapBuffers, the
 * last call of every frame, and otherwise changes nothing.
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>

void glutSwapBuffers(void)
{
    static void (*realSwap)(void);
    static long frames;
    static long limit;
    if (!realSwap) {
        const char* text = getenv("VELMORA_FRAMES");
        limit = text && *text ? atol(text) : 300;
        *(void**)&realSwap = dlsym(RTLD_NEXT, "glutSwapBuffers");
        if (!realSwap) {
            fputs("frame_limit: no glutSwapBuffers to wrap\n", stderr);
            exit(2);
        }
    }
    realSwap();
    if (++frames >= limit) {
        fprintf(stderr, "frame_limit: %ld frames drawn\n", frames);
        exit(0);
    }
}
