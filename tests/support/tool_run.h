// Running the built velmora-obj as a user would: through the shell, or
// straight from a child with limits set; and looking at what it left.
#pragma once

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "support/child.h"
#include "support/files.h"

// A word for the shell, in single quotes.
inline std::string shellWord(const std::string& text)
{
    std::string word = "'";
    for (const char c : text) {
        if (c == '\'') word += "'\\''";
        else word += c;
    }
    return word + "'";
}

// Runs "velmora-obj ARGUMENTS" through the shell (arguments as shell text,
// so that pipes and redirections may follow), standard input from /dev/null
// unless the text redirects it.
inline ChildResult runTool(const std::string& arguments)
{
    return runCommand(shellWord(VELMORA_OBJ_TOOL) + " " + arguments);
}

// Runs velmora-obj with these arguments (no shell) under a file-size limit
// of limit bytes, with SIGXFSZ ignored so that a write past it fails with
// EFBIG instead of ending the process.
inline ChildResult runToolWithSizeLimit(const std::vector<std::string>& arguments, rlim_t limit)
{
    return runInChild([&] {
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(VELMORA_OBJ_TOOL));
        for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        const rlimit size{limit, limit};
        std::signal(SIGXFSZ, SIG_IGN);
        if (setrlimit(RLIMIT_FSIZE, &size) != 0) _exit(125);
        // Its messages must not meet the limit themselves.
        std::fflush(stderr);
        execv(argv[0], argv.data());
        _exit(127);
    });
}

// The names in a directory, sorted: what a write left beside its target.
inline std::vector<std::string> entriesOf(const std::string& directory)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(directory)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}
