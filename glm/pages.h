// Pages: the system's page size, and large pages for the big arrays that
// the model library's reader and velmora-obj fill on threads. Neither
// installed nor exported.
#ifndef VELMORA_GLM_PAGES_H
#define VELMORA_GLM_PAGES_H

#include <cstddef>
#include <cstdint>

#include <sys/mman.h>
#include <unistd.h>

namespace glm_detail {

// The system's page size, which advice and maps are aligned to.
inline size_t pageSize()
{
    static const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    return page;
}

// at rounded down, and up, to a page boundary.
inline size_t pageBelow(size_t at) { return at & ~(pageSize() - 1); }
inline size_t pageAbove(size_t at) { return (at + pageSize() - 1) & ~(pageSize() - 1); }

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
