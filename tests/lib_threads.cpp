// The work-sharing crew the reader and the glTF export run on: every job
// of every round once, a round of one job on the calling thread, out of
// memory in a job after the round has ended, and the calling thread alone
// where the system gives no other.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <new>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

#include "glm/threads.h"
#include "support/child.h"

namespace {

using glm_detail::WorkCrew;
using glm_detail::workOnJobs;

// Each round's jobs, counted by job: all 1 when every job ran once.
bool roundsRunEveryJobOnce(WorkCrew& crew, const std::vector<size_t>& rounds, std::set<std::thread::id>* seen)
{
    for (const size_t jobs : rounds) {
        std::vector<std::atomic<int>> runs(jobs);
        std::vector<std::thread::id> by(jobs);
        workOnJobs(crew, jobs, [&](size_t job) {
            runs[job]++;
            by[job] = std::this_thread::get_id();
            // Long enough that a round of many jobs finds every thread at work.
            volatile unsigned int spin = 0;
            for (int k = 0; k < 20000; ++k) spin = spin + 1;
        });
        for (size_t job = 0; job < jobs; ++job) {
            if (runs[job] != 1) return false;
            if (seen) seen->insert(by[job]);
        }
    }
    return true;
}

TEST(WorkCrew, RunsEveryJobOfEveryRoundOnceOnItsThreads)
{
    const std::vector<size_t> rounds = {0, 1, 2, 15, 1000, 3, 0, 64, 1, 500};
    for (const unsigned int threads : {1u, 2u, 3u, 8u}) {
        SCOPED_TRACE(threads);
        WorkCrew crew(threads);
        std::set<std::thread::id> seen;
        EXPECT_TRUE(roundsRunEveryJobOnce(crew, rounds, &seen));
        EXPECT_LE(seen.size(), threads);
        EXPECT_TRUE(seen.count(std::this_thread::get_id()));
        // A round of one job leaves the crew asleep: the caller does it.
        for (int round = 0; round < 50; ++round) {
            std::thread::id by;
            workOnJobs(crew, 1, [&](size_t) { by = std::this_thread::get_id(); });
            EXPECT_EQ(by, std::this_thread::get_id());
        }
        // The one-round form is the same crew for one round.
        std::atomic<size_t> total{0};
        workOnJobs(777, threads, [&](size_t job) { total += job + 1; });
        EXPECT_EQ(total, size_t{777} * 778 / 2);
    }
}

// Out of memory in a job ends the round's other jobs early; it is thrown
// once every thread is out of the round, and the next round runs whole.
// The jobs after the failing one take a millisecond each, so that the
// others cannot run them all while its exception is on its way, however
// slowly the machine gives it time.
TEST(WorkCrew, OutOfMemoryInAJobIsThrownOnceTheRoundEnds)
{
    for (const unsigned int threads : {1u, 4u}) {
        SCOPED_TRACE(threads);
        WorkCrew crew(threads);
        std::atomic<int> running{0};
        std::atomic<int> ran{0};
        EXPECT_THROW(workOnJobs(crew, 10000,
                                [&](size_t job) {
                                    running++;
                                    ran++;
                                    if (job == 50) {
                                        running--;
                                        throw std::bad_alloc();
                                    }
                                    if (job > 50) std::this_thread::sleep_for(std::chrono::milliseconds(1));
                                    running--;
                                }),
                     std::bad_alloc);
        EXPECT_EQ(running, 0);
        EXPECT_LT(ran, 10000);
        const int ranThen = ran;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_EQ(ran, ranThen); // nothing of that round runs on
        EXPECT_TRUE(roundsRunEveryJobOnce(crew, {100, 7}, nullptr));
        EXPECT_THROW(workOnJobs(3, threads, [](size_t) { throw std::bad_alloc(); }), std::bad_alloc);
    }
}

// Where the system gives no thread, every round runs on the calling one.
TEST(WorkCrew, WithoutThreadsEveryRoundRunsOnTheCallingOne)
{
    const ChildResult child = runInChild([] {
        // No process more for the user: root may start any, so the child
        // runs as nobody.
        if (getuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(3);
        const rlimit one{1, 1};
        if (setrlimit(RLIMIT_NPROC, &one) != 0) _exit(3);
        WorkCrew crew(8);
        std::set<std::thread::id> seen;
        if (!roundsRunEveryJobOnce(crew, {100, 1000, 5}, &seen)) _exit(4);
        if (seen.size() != 1 || !seen.count(std::this_thread::get_id())) _exit(5);
        std::atomic<int> total{0};
        workOnJobs(50, 8, [&](size_t) { total++; });
        _exit(total == 50 ? 0 : 6);
    });
    EXPECT_TRUE(child.exited);
    EXPECT_EQ(child.status, 0) << child.err;
}

} // namespace
