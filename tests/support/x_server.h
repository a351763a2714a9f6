// A private X server for one test and programs started on it. Every test
// gets its own server, so tests run side by side without sharing a display,
// and every wait has a bound, so a stuck program fails a test instead of
// hanging it.
#pragma once

#include <string>
#include <vector>

#include <sys/types.h>

#include "support/child.h"
#include "support/files.h"

// An Xvfb server on a free display number of its own choosing, with a
// 1600 by 1200 screen of 24-bit colour. Throws when it does not come up.
class XServer {
public:
    XServer();
    ~XServer();
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;

    // The display name, such as ":3".
    const std::string& display() const { return name; }

    // Runs a command line through /bin/sh on this display, ended after
    // timeoutSeconds at the latest.
    ChildResult run(const std::string& command, int timeoutSeconds = 20) const;

private:
    pid_t pid = -1;
    std::string name;
};

// A program started in a working directory on a display, with its standard
// output and error in files. Ended (SIGKILL) when it is destroyed running.
class Process {
public:
    Process(const std::vector<std::string>& argv, const std::string& workingDir, const std::string& display);
    ~Process();
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    // Whether the program still runs; reaps it when it has ended.
    bool running();

    // Waits up to seconds for the program to end; true when it has.
    bool waitForExit(double seconds);

    // How it ended: valid once running() is false.
    bool exited() const { return endedByExit; }
    int status() const { return exitStatus; }

    std::string out() const;
    std::string err() const;

    // Resident memory in KiB from /proc, or -1 once the program has ended.
    long residentKiB() const;

private:
    pid_t pid = -1;
    bool ended = false;
    bool endedByExit = false;
    int exitStatus = -1;
    TempDir logs;
    std::string outPath, errPath;
};

// Sleeps for the given number of seconds.
void sleepFor(double seconds);
