// The one way the model library's readers and velmora-obj share work out
// among threads. Neither installed nor exported.
#ifndef VELMORA_GLM_THREADS_H
#define VELMORA_GLM_THREADS_H

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

namespace glm_detail {

// Threads as a caller of the library or of velmora-obj gives them: 0, one
// per core.
inline unsigned int threadsFor(unsigned int threads)
{
    return threads != 0 ? threads : std::max(1u, std::thread::hardware_concurrency());
}

// Up to threads threads, the calling one among them, kept for one round of
// work after another: the others start on the first round that has jobs for
// them, wait between rounds and end with the crew. Where the system gives no
// more threads, or no memory for them, the crew has fewer. Not for use from
// more than one thread at a time.
class WorkCrew {
public:
    explicit WorkCrew(unsigned int threads) : wanted(std::max(1u, threads)) {}
    WorkCrew(const WorkCrew&) = delete;
    WorkCrew& operator=(const WorkCrew&) = delete;
    ~WorkCrew()
    {
        {
            const std::lock_guard<std::mutex> lock(mutex);
            ending = true;
        }
        wake.notify_all();
        for (std::thread& thread : pool) thread.join();
    }

    // Runs work(job) for every job below jobs; out of memory in any job is
    // thrown once all end.
    template <typename Work>
    void run(size_t jobs, const Work& work)
    {
        const Round round{jobs, &work, [](const void* w, size_t job) { (*static_cast<const Work*>(w))(job); }};
        if (std::min<size_t>(wanted, jobs) <= 1) {
            // No other thread would find a job: the crew sleeps on, between
            // rounds, so that nothing here is theirs till the next.
            next = 0;
            outOfMemory = false;
            workOnRound(round);
            if (outOfMemory) throw std::bad_alloc();
            return;
        }
        {
            const std::lock_guard<std::mutex> lock(mutex);
            current = round;
            next = 0;
            outOfMemory = false;
            busy = pool.size();
            ++rounds;
        }
        wake.notify_all();
        // The threads this round can use and the crew does not have yet
        // start on it at once.
        try {
            const size_t usable = std::min<size_t>(wanted, jobs);
            if (pool.size() + 1 < usable) pool.reserve(usable - 1);
            while (pool.size() + 1 < usable) {
                {
                    const std::lock_guard<std::mutex> lock(mutex);
                    ++busy;
                }
                try {
                    pool.emplace_back([this, seen = rounds - 1] { serve(seen); });
                } catch (...) {
                    const std::lock_guard<std::mutex> lock(mutex);
                    --busy;
                    throw;
                }
            }
        } catch (const std::system_error&) {
            wanted = static_cast<unsigned int>(pool.size() + 1);
        } catch (const std::bad_alloc&) {
            wanted = static_cast<unsigned int>(pool.size() + 1);
        }
        workOnRound(round);
        std::unique_lock<std::mutex> lock(mutex);
        done.wait(lock, [this] { return busy == 0; });
        if (outOfMemory) throw std::bad_alloc();
    }

private:
    struct Round {
        size_t jobs;
        const void* work;
        void (*call)(const void* work, size_t job);
    };

    void workOnRound(const Round& round) noexcept
    {
        for (size_t job; !outOfMemory && (job = next++) < round.jobs;) {
            try {
                round.call(round.work, job);
            } catch (const std::bad_alloc&) {
                outOfMemory = true;
            }
        }
    }

    // A crew thread: each round after the one it last saw, till the crew ends.
    void serve(unsigned long seen) noexcept
    {
        for (;;) {
            Round round{};
            {
                std::unique_lock<std::mutex> lock(mutex);
                wake.wait(lock, [&] { return ending || rounds != seen; });
                if (ending) return;
                seen = rounds;
                round = current;
            }
            workOnRound(round);
            bool last = false;
            {
                const std::lock_guard<std::mutex> lock(mutex);
                last = --busy == 0;
            }
            if (last) done.notify_one();
        }
    }

    unsigned int wanted;
    std::vector<std::thread> pool;
    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable done;
    Round current{};
    unsigned long rounds = 0;
    size_t busy = 0; // crew threads still in the round
    bool ending = false;
    std::atomic<size_t> next{0};
    std::atomic<bool> outOfMemory{false};
};

// Runs work(job) for every job below jobs on the crew.
template <typename Work>
void workOnJobs(WorkCrew& crew, size_t jobs, const Work& work)
{
    crew.run(jobs, work);
}

// Runs work(job) for every job below jobs on up to threads threads, the
// calling one among them; on fewer when the system gives no more threads,
// or no memory for them. Out of memory in any job is thrown once all end.
template <typename Work>
void workOnJobs(size_t jobs, unsigned int threads, const Work& work)
{
    WorkCrew crew(threads);
    crew.run(jobs, work);
}

} // namespace glm_detail

#endif
