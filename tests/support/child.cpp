/*
 * Runs a function or a shell command in a separate process, so that an exit or crash there leaves
 * the test running. Both ways send the child's streams to files in a fresh TempDir, wait for the
 * end, and pass the raw wait status to collect. It decodes the status and reads the files back
 * before the TempDir goes out of scope and deletes them.
 */
#include "support/child.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include <sys/wait.h>
#include <unistd.h>

#include "support/files.h"

#if defined(__SANITIZE_ADDRESS__)
#define VELMORA_LSAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VELMORA_LSAN 1
#endif
#endif
#ifdef VELMORA_LSAN
#include <sanitizer/lsan_interface.h>
#endif

namespace {

std::string slurp(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

ChildResult collect(int rawStatus, const TempDir& dir)
{
    ChildResult result;
    result.exited = WIFEXITED(rawStatus);
    // exit(1) gives status 1 and signal 0; abort() leaves status at -1 and sets signal to SIGABRT.
    if (result.exited) result.status = WEXITSTATUS(rawStatus);
    else if (WIFSIGNALED(rawStatus)) result.signal = WTERMSIG(rawStatus);
    result.out = slurp(dir.path("stdout"));
    result.err = slurp(dir.path("stderr"));
    return result;
}

} // namespace

ChildResult runInChild(const std::function<void()>& body)
{
    TempDir dir;
    // Text still buffered at the fork would be copied into the child and could be written twice.
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t pid = fork();
    if (pid == 0) {
        // Files, not pipes: a chatty child can never block on a full pipe.
        if (!std::freopen(dir.path("stdout").c_str(), "w", stdout)) _exit(126);
        if (!std::freopen(dir.path("stderr").c_str(), "w", stderr)) _exit(126);
#ifdef VELMORA_LSAN
        // A child mostly ends through the library's exit(1), which by design
        // leaves the half-read model to the operating system: no leak report.
        __lsan_disable();
#endif
        body();
        // _exit flushes no stdio buffers, so captured output would be lost without these calls.
        std::fflush(stdout);
        std::fflush(stderr);
        _exit(0);
    }
    int rawStatus = 0;
    waitpid(pid, &rawStatus, 0);
    return collect(rawStatus, dir);
}

ChildResult runCommand(const std::string& command)
{
    TempDir dir;
    // The parentheses make the redirections cover a whole compound command such as "a; b", not
    // just its last part.
    const std::string line = "(" + command + ") >'" + dir.path("stdout") + "' 2>'" + dir.path("stderr") + "' </dev/null";
    const int rawStatus = std::system(line.c_str());
    return collect(rawStatus, dir);
}
