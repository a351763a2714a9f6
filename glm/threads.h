// The one way the model library's readers and velmora-obj share work out
// among threads. Neither installed nor exported.
#ifndef VELMORA_GLM_THREADS_H
#define VELMORA_GLM_THREADS_H

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

namespace glm_detail {

// Runs work(job) for every job below jobs on up to threads threads, the
// calling one among them; on fewer when the system gives no more threads,
// or no memory for them. Out of memory in any job is thrown once all end.
template <typename Work>
void workOnJobs(size_t jobs, unsigned int threads, const Work& work)
{
    std::atomic<size_t> next{0};
    std::atomic<bool> outOfMemory{false};
    const auto worker = [&]() noexcept {
        for (size_t job; !outOfMemory && (job = next++) < jobs;) {
            try {
                work(job);
            } catch (const std::bad_alloc&) {
                outOfMemory = true;
            }
        }
    };
    std::vector<std::thread> pool;
    try {
        pool.reserve(std::min<size_t>(threads, jobs));
        for (unsigned int t = 1; t < threads && t < jobs; t++) pool.emplace_back(worker);
    } catch (const std::system_error&) {
    } catch (const std::bad_alloc&) {
    }
    worker();
    for (std::thread& thread : pool) thread.join();
    if (outOfMemory) throw std::bad_alloc();
}

} // namespace glm_detail

#endif
