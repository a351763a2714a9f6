// Large pages for the big arrays that the model library's reader and
// velmora-obj fill on threads. Neither installed nor exported.
#ifndef VELMORA_GLM_PAGES_H
#define VELMORA_GLM_PAGES_H

#include <cstddef>
#include <cstdint>

#include <sys/mman.h>

namespace glm_detail {

// Asks for large pages where array spans them: that saves most of the page
// faults of filling a large array, and most of the cost of handing it back.
inline void adviseLargePages(void* array, size_t bytes)
{
    constexpr uintptr_t kLargePage = uintptr_t{2} << 20;
    const uintptr_t first = (reinterpret_cast<uintptr_t>(array) + kLargePage - 1) & ~(kLargePage - 1);
    const uintptr_t last = (reinterpret_cast<uintptr_t>(array) + bytes) & ~(kLargePage - 1);
    if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE); // NOLINT(performance-no-int-to-ptr): page-aligned address
}

} // namespace glm_detail

#endif
