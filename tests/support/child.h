// Runs a piece of code in a child process and captures how it ended.
#pragma once

#include <functional>
#include <string>

struct ChildResult {
    bool exited = false;   // ended through exit (not a signal)
    int status = -1;       // exit status when exited
    int signal = 0;        // terminating signal otherwise
    std::string out;       // everything written to standard output
    std::string err;       // everything written to standard error
};

// Forks, runs body with standard output and error captured, and ends the
// child with status 0 if body returns.
ChildResult runInChild(const std::function<void()>& body);

// Runs a command line through /bin/sh with its streams captured.
ChildResult runCommand(const std::string& command);
