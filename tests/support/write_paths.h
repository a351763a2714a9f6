// The two ways the writers put a file on the disk: filled in place through a
// map of it where they can (a nameless temporary on tmpfs), or written with
// write(). VELMORA_PLAIN_WRITES=1
// in the environment holds them to write(), in this process and in the tools
// it runs, so that the same tests run through both.
#pragma once

#include <cstdlib>
#include <string>

#include <sched.h>
#include <sys/mount.h>
#include <sys/vfs.h>
#include <unistd.h>
#include <linux/magic.h>

struct WritePath {
    const char* name;
    bool plain;
};

inline const WritePath kWritePaths[] = {{"through a map where it can be", false}, {"with write()", true}};

// Where the tests' files can be filled through a map: the writers map only
// on tmpfs, so /dev/shm where it is one that may be written, else TMPDIR
// (where the map's own tests mount a tmpfs of their own).
inline std::string mappableDirectory()
{
    struct statfs system {};
    if (statfs("/dev/shm", &system) == 0 && system.f_type == TMPFS_MAGIC && access("/dev/shm", W_OK | X_OK) == 0)
        return "/dev/shm";
    return "";
}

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
// the way through a write; more options after a comma ("huge=always").
// False when the process may not.
inline bool mountSmallTmpfs(const std::string& directory, size_t bytes, const std::string& more = "")
{
    const std::string options = "size=" + std::to_string(bytes) + (more.empty() ? "" : "," + more);
    return unshare(CLONE_NEWNS) == 0 && mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
           mount("none", directory.c_str(), "tmpfs", 0, options.c_str()) == 0;
}
