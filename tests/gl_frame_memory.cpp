// Frames in a row must not leave memory behind: the heap after 250 more
// frames is what it was after the first 50 (which let Mesa settle its caches).
#include <malloc.h>

#include <gtest/gtest.h>

#include "park/state.h"
#include "scene/scene.h"
#include "support/gl_window.h"
#include "viewer/viewer.h"

#if defined(__SANITIZE_ADDRESS__)
#define VELMORA_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VELMORA_ASAN 1
#endif
#endif
#ifdef VELMORA_ASAN
// The sanitizer runtime's count; its malloc does not feed mallinfo.
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace {

// Bytes the process holds from malloc right now.
size_t heapInUse()
{
#ifdef VELMORA_ASAN
    return __sanitizer_get_current_allocated_bytes();
#else
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
#endif
}

void frames(int count)
{
    for (int i = 0; i < count; ++i) {
        idle();
        display();
    }
    glFinish();
}

class FrameMemory : public GlTest {};

TEST_F(FrameMemory, HeapDoesNotGrowFromFrameToFrame)
{
    for (int solid : {0, 1}) {
        state = ViewerState{};
        state.solid = solid;
        reshape(1200, 800);
        frames(50);
        const size_t before = heapInUse();
        frames(250);
        const size_t after = heapInUse();
        // A leak of even 64 bytes a frame would show as 16000 bytes here.
        EXPECT_LT(after, before + 4096) << "solid " << solid << ": " << before << " -> " << after << " bytes";
    }
}

} // namespace
