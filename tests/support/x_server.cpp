/*
 * Starts an X server, and programs that draw on it, as forked children that end with the test.
 * XServer learns its display number through a pipe the server writes to, and run() hands that
 * number to a shell command as DISPLAY. Process skips the shell and sends a program's output to
 * files; running() is where its end is noticed and recorded, so waitForExit() polls it and the
 * destructor relies on what it stored.
 */
#include "support/x_server.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/files.h"

namespace {

// In a freshly forked child: die with the test, even when a timeout kills
// it, so no server or viewer outlives it.
void dieWithParent()
{
    // The setting survives the exec that follows but is not inherited over a fork, so it is made
    // in the child.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
}

// Ends a child: politely first, then for certain; always reaps it.
void endChild(pid_t pid)
{
    // A failed fork leaves -1, and kill(-1) would signal every process the user may signal.
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    // Up to 200 polls of 0.01 s give the child about two seconds to end by itself.
    for (int i = 0; i < 200; ++i) {
        if (waitpid(pid, nullptr, WNOHANG) == pid) return;
        sleepFor(0.01);
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

} // namespace

void sleepFor(double seconds)
{
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

XServer::XServer()
{
    int fds[2];
    if (pipe(fds) != 0) throw std::runtime_error("pipe failed");
    pid = fork();
    if (pid == 0) {
        dieWithParent();
        close(fds[0]);
        const int devNull = open("/dev/null", O_RDWR);
        dup2(devNull, 0);
        dup2(devNull, 1);
        dup2(devNull, 2);
        const std::string fd = std::to_string(fds[1]);
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1600x1200x24",
               "-nolisten", "tcp", "-noreset", static_cast<char*>(nullptr));
        _exit(127);
    }
    // With the parent's copy of the write end closed, a server that dies early makes read() return
    // 0 at once instead of using up the deadline.
    close(fds[1]);
    // Xvfb writes the display number it chose once it accepts connections.
    std::string number;
    pollfd wait{fds[0], POLLIN, 0};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
        // Waking every 100 ms lets the loop look at the deadline while the pipe stays silent.
        if (poll(&wait, 1, 100) <= 0) continue;
        char c;
        const ssize_t n = read(fds[0], &c, 1);
        if (n <= 0 || c == '\n') break;
        number += c;
    }
    close(fds[0]);
    if (number.empty()) {
        // The destructor does not run when the constructor throws, so the child has to be reaped
        // here.
        endChild(pid);
        throw std::runtime_error("Xvfb did not start");
    }
    name = ":" + number;
}

XServer::~XServer()
{
    endChild(pid);
}

ChildResult XServer::run(const std::string& command, int timeoutSeconds) const
{
    return runCommand("DISPLAY=" + name + " timeout -k 2 " + std::to_string(timeoutSeconds) + " " + command);
}

Process::Process(const std::vector<std::string>& argv, const std::string& workingDir, const std::string& display)
{
    outPath = logs.path("stdout");
    errPath = logs.path("stderr");
    pid = fork();
    if (pid == 0) {
        dieWithParent();
        setenv("DISPLAY", display.c_str(), 1);
        const int devNull = open("/dev/null", O_RDONLY);
        const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (devNull < 0 || out < 0 || err < 0 || chdir(workingDir.c_str()) != 0) _exit(126);
        dup2(devNull, 0);
        dup2(out, 1);
        dup2(err, 2);
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        _exit(127);
    }
    if (pid < 0) throw std::runtime_error("fork failed");
}

Process::~Process()
{
    // Once the child is reaped its pid may belong to another process, which must not be killed.
    if (!ended) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
}

bool Process::running()
{
    if (ended) return false;
    int raw = 0;
    if (waitpid(pid, &raw, WNOHANG) != pid) return true;
    // The status can be collected just once, so it is kept for exited() and status().
    ended = true;
    endedByExit = WIFEXITED(raw);
    if (endedByExit) exitStatus = WEXITSTATUS(raw);
    return false;
}

bool Process::waitForExit(double seconds)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (running()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        sleepFor(0.02);
    }
    return true;
}

std::string Process::out() const
{
    return readFile(outPath);
}

std::string Process::err() const
{
    return readFile(errPath);
}

long Process::residentKiB() const
{
    if (ended) return -1;
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    // The number starts after the six characters of "VmRSS:"; strtol skips the blanks and stops at
    // the unit.
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
    return -1;
}
