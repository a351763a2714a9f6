// Runs one command as a process of its own and prints what the whole
// process cost, start and exit included, as one line of key=value fields
// after the command's own output:
//
//   bench_process COMMAND [ARGUMENT...]
//
// process_seconds is the wall time from fork to the end of the wait;
// process_user_seconds and process_system_seconds are the child's own
// (getrusage through wait4), and process_rss_peak_kib its peak resident
// size. The exit status is the command's.
#include <cerrno>
#include <chrono>
#include <cstdio>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_process COMMAND [ARGUMENT...]\n");
        return 2;
    }
    std::fflush(stdout);
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child < 0) {
        std::perror("bench_process: fork");
        return 1;
    }
    if (child == 0) {
        execvp(argv[1], argv + 1);
        std::perror(argv[1]);
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    while (wait4(child, &status, 0, &usage) < 0) {
        if (errno == EINTR) continue;
        std::perror("bench_process: wait4");
        return 1;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const auto inSeconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
    std::printf("process_seconds=%.6f process_user_seconds=%.6f process_system_seconds=%.6f process_rss_peak_kib=%ld\n",
                seconds, inSeconds(usage.ru_utime), inSeconds(usage.ru_stime), usage.ru_maxrss);
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    std::fprintf(stderr, "bench_process: %s ended by signal %d\n", argv[1], WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    return 1;
}
