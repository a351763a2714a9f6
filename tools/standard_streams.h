// '-' as IN and as OUT: standard input and output under names the model
// library can open, inside a private directory of the tool's own.
#pragma once

#include <string>
#include <thread>

#include "tool.h"

// A directory only this process uses, made on first use and removed with
// what the tool put in it.
class PrivateDirectory {
public:
    PrivateDirectory() = default;
    ~PrivateDirectory();
    PrivateDirectory(const PrivateDirectory&) = delete;
    PrivateDirectory& operator=(const PrivateDirectory&) = delete;

    // The full path of name inside the directory, made on the first call.
    std::string path(const std::string& name);

private:
    std::string root;
    std::string entries[2];
    int used = 0;
};

// The file descriptor a path names: 0 for "-" as IN and 1 as OUT, N for
// /dev/stdin, /dev/stdout, /dev/stderr, /dev/fd/N and /proc/self/fd/N
// however spelt, a link to one of them included; -1 for any other path.
int descriptorNamedBy(const std::string& path, bool input);

// Reads the model IN names. A descriptor ('-', /dev/stdin ...) is read from
// where its reader left it, whatever it is (a pipe, a regular file read
// part-way), under a name in the private directory, which is then the
// model's directory: a material library it names is looked up where none
// is, not in /dev, where a name like "zero" would find a device. A failure
// the library reports ends the command with its status. Read on up to
// threads threads (0: one per core).
ModelPtr readInput(const std::string& in, PrivateDirectory& directory, unsigned int threads);

// A descriptor (standard output for OUT '-') as a FIFO the library writes
// into, its bytes passed on by a thread as they come. Standard output may
// be a regular file opened for appending or at an offset, which a writer
// that replaces its target by renaming would destroy; through the FIFO
// every byte lands where the shell pointed the descriptor.
class StandardOutputPump {
public:
    StandardOutputPump(PrivateDirectory& directory, int descriptor, const std::string& shown);
    ~StandardOutputPump();
    StandardOutputPump(const StandardOutputPump&) = delete;
    StandardOutputPump& operator=(const StandardOutputPump&) = delete;

    // The FIFO's path, for the library.
    const std::string& path() const { return fifo; }

    // Waits for the last byte to be passed on; returns 0, or the errno of
    // the first write to the descriptor that failed.
    int finish();

private:
    std::string fifo;
    int descriptor;
    int readEnd = -1;
    int keepOpen = -1; // a writer of our own, so that the pump sees no end before the library opens the FIFO
    int writeError = 0;
    std::thread pump;
};
