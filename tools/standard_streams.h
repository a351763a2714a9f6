// '-' as IN and as OUT, and the other names of the standard streams: read
// and written through their descriptors, under no name on the disk, so that
// not even a killed tool leaves one behind.
#pragma once

#include <string>

#include "tool.h"

// The file descriptor a path names: 0 for "-" as IN and 1 as OUT, N for
// /dev/stdin, /dev/stdout, /dev/stderr, /dev/fd/N and /proc/self/fd/N
// however spelt, a link to one of them included; -1 for any other path.
int descriptorNamedBy(const std::string& path, bool input);

// Reads the model IN names, leniently unless strict. A descriptor ('-',
// /dev/stdin ...) is read from where its reader left it, whatever it is (a
// pipe, a regular file read part-way); it has no directory to find a
// material library in, so a model on it that names one is refused. A
// failure the library reports ends the command with its status. Read on up
// to threads threads (0: one per core).
ModelPtr readInput(const std::string& in, unsigned int threads, bool strict);

// Writes the model as OBJ, with mode, on up to threads threads, through the
// descriptor (standard output for OUT '-'), as the shell opened it; shown is
// OUT as the user gave it. A closed pipe ends the tool quietly; another
// failure is reported with the system's reason.
void writeObjToStream(GlmModel* model, int descriptor, const std::string& shown, unsigned int mode, unsigned int threads);
