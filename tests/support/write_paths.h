// The two ways the writers put a file on the disk: filled in place through a
// map of it where they can, or written with write(). VELMORA_PLAIN_WRITES=1
// in the environment holds them to write(), in this process and in the tools
// it runs, so that the same tests run through both.
#pragma once

#include <cstdlib>
#include <string>

#include <sched.h>
#include <sys/mount.h>

struct WritePath {
    const char* name;
    bool plain;
};

inline const WritePath kWritePaths[] = {{"through a map where it can be", false}, {"with write()", true}};

// Chooses a path for as long as it lives.
class ChosenWritePath {
public:
    explicit ChosenWritePath(const WritePath& path)
    {
        if (path.plain) setenv("VELMORA_PLAIN_WRITES", "1", 1);
        else unsetenv("VELMORA_PLAIN_WRITES");
    }
    ~ChosenWritePath() { unsetenv("VELMORA_PLAIN_WRITES"); }
    ChosenWritePath(const ChosenWritePath&) = delete;
    ChosenWritePath& operator=(const ChosenWritePath&) = delete;
};

// Mounts a tmpfs of bytes bytes on directory, in a mount namespace of the
// calling process's own (so best in a child): a device that fills part of
// the way through a write. False when the process may not.
inline bool mountSmallTmpfs(const std::string& directory, size_t bytes)
{
    const std::string options = "size=" + std::to_string(bytes);
    return unshare(CLONE_NEWNS) == 0 && mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
           mount("none", directory.c_str(), "tmpfs", 0, options.c_str()) == 0;
}
