// What the model library's writers and readers share with velmora-obj about
// files: the directory of a path, whether two names are one file, the
// standard streams under any of their names, files that must be regular,
// removal of temporaries on a signal, and the one way to write a file so that
// it appears complete or not at all.
//
// Neither installed nor exported: a shared build of the library hides it, and
// the tool builds its own copy in then.
#ifndef VELMORA_GLM_FILES_H
#define VELMORA_GLM_FILES_H

#include <cstddef>
#include <string>
#include <string_view>

#include <sys/stat.h>

namespace glm_detail {

// ---- Paths ------------------------------------------------------------------

// The directory part of path: up to and including its last '/', empty for a
// bare name. Only '/' separates directories.
std::string directoryPart(std::string_view path);

// Whether two statuses are of one file: the same device and inode.
bool sameFile(const struct stat& a, const struct stat& b);

// Whether now is the file then was, unchanged: the same file, of the same
// size and modification time.
bool unchangedFile(const struct stat& then, const struct stat& now);

// Whether the names a and b lead to one file: the same path once links are
// followed (either may not be there yet), or the same device and inode.
bool sameFile(const std::string& a, const std::string& b);

// The descriptor of this process that path names once its links are
// followed: N for /dev/stdin, /dev/stdout and /dev/stderr (0, 1, 2),
// /dev/fd/N and /proc/self/fd/N, however spelt (/dev//stdout, /dev/./stdout,
// a link to any of them); -1 for every other path. Only the name decides, not
// the file the descriptor is: a plain path to the file standard output was
// redirected to is no stream.
int streamDescriptor(const std::string& path);

// ---- Reading ------------------------------------------------------------------

// Opens path for reading only when it is a regular file, without waiting on
// a FIFO or a device first: the descriptor, with status its status; -1 when
// it cannot be opened (errno tells why); kNotRegular when it is something
// else, a directory, FIFO, device or socket (status tells what).
constexpr int kNotRegular = -2;
int openRegularFile(const char* path, struct stat& status);

// Writes all size bytes to fd, again after an interruption; 0, or the errno
// of the write that failed.
int writeAll(int fd, const char* bytes, size_t size);

// ---- Signals ------------------------------------------------------------------

// Names to remove should SIGINT, SIGTERM, SIGHUP or SIGQUIT end the process
// while they are held: temporary files, then (empty) directories. While any
// is held, a handler of the library's own stands before the signal's
// disposition (unless the signal is ignored); it removes them and hands the
// signal on as it was. removeOnSignal returns false when it cannot hold path
// (too long, or too many held).
bool removeOnSignal(const std::string& path);
void keepOnSignal(const std::string& path);

// Removes every name held now, as the handler would: for a program that
// ends itself as a signal would (async-signal-safe).
void removeHeldNames();

// Keeps that handler in place for the rest of the process (a program that
// holds such names throughout, velmora-obj).
void installSignalCleanup();

// ---- Writing ------------------------------------------------------------------

// A file on its way to its target. A regular file (or a new one) is written
// to a temporary in the target's directory, nameless where the kernel can
// make one (O_TMPFILE), so that not even a killed process leaves it behind,
// and put in the target's place by commitOutput once complete. A standard
// stream (streamDescriptor) is written through its descriptor as it was
// opened: an append keeps what was there. Another target that is no regular
// file (a device, a FIFO) is written in place. Dropped before it is
// committed, the temporary goes and the target stays as it was.
struct OutputFile {
    std::string target;     // the file replaced: the name given, or where its links lead
    int fd = -1;
    bool stream = false;    // fd is the process's own, written through and never closed
    bool inPlace = false;   // no regular file to replace: written where it is
    std::string temporary;  // the temporary's name, once it has one
    size_t written = 0;     // bytes written by writeOutput
    char* map = nullptr;    // the temporary mapped to be filled in place (mapOutput)
    size_t mapSize = 0;     // the address space the map takes
    size_t grown = 0;       // the file's length as grown for the map
    size_t mostGrown = 0;   // what it may grow to: the map, and the file-size limit

    OutputFile() = default;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    ~OutputFile();
};

// Opens what writing name goes to; 0, or an errno with nothing made. An
// existing file that could not be opened for writing is not replaced either
// (EACCES). A replaced file's temporary has its permission bits, and its
// owner where that can be kept; a new one 0666 less the umask.
int openOutput(OutputFile& out, const std::string& name);

// Writes bytes to the file; 0 or an errno.
int writeOutput(OutputFile& out, const char* bytes, size_t size);

// ---- Filling in place ----------------------------------------------------------
//
// Writes to one file are serialised by the kernel; faults on a shared map of
// it are not, so a file is filled from many threads through a map. Each range
// has its pages allocated (populated) before it is copied in, which reports a
// full device as a failure instead of a signal: the range is then written
// with pwrite, which tells the system's reason. Only a nameless temporary is
// mapped, so that no other process can cut it short under the map, and only
// on tmpfs, which finds a page's space when it is populated and where the
// map is faster: on a disk (ext4) writing is, and elsewhere space could be
// missing only once the pages are written back.

// Maps the temporary to be filled in place over size bytes of address space
// (the file may grow within them): false, the file written by writeOutput as
// before, for a stream, a file written in place, a named temporary, a file
// system other than tmpfs, a kernel that cannot populate, no address space for the map,
// or VELMORA_PLAIN_WRITES=1 in the environment (for tests of both paths).
bool mapOutput(OutputFile& out, size_t size);

// Grows the mapped file, in steps, so that the first size bytes can be
// filled: within the map and below the file-size limit, so that growing
// never raises the signal for a file past it. On the calling thread alone.
void growOutput(OutputFile& out, size_t size);

// Whether size bytes at offset lie in the map and the file as grown.
bool inMap(const OutputFile& out, size_t offset, size_t size);

// Allocates the pages of size bytes at offset (inMap) for writing: false
// when they cannot be had. From any thread.
bool populateOutput(const OutputFile& out, size_t offset, size_t size);

// Copies size bytes to offset through the map once their pages are had:
// false, nothing copied, when they are not in the map or cannot be had. From
// any thread.
bool fillOutput(const OutputFile& out, size_t offset, const char* bytes, size_t size);

// Puts size bytes at offset: through the map (fillOutput), else with
// pwrite, so that a failure is the system's own (ENOSPC, EFBIG, EIO); 0 or
// an errno. On the calling thread, which the signal for a file past the
// size limit is raised on, as for writeOutput.
int placeOutput(OutputFile& out, size_t offset, const char* bytes, size_t size);

// Hands back the pages the mapped file holds from offset on (from the page
// after the one offset falls in), its length kept: the room a large page
// near the end took past the bytes placed so far. Only while no thread
// fills a range there. 0 or an errno.
int trimOutput(OutputFile& out, size_t offset);

// Ends the map, the file cut to length bytes, written after them by
// writeOutput from there; 0 or an errno.
int unmapOutput(OutputFile& out, size_t length);

// Makes what was written durable (fsync), so that commitOutput can never put
// a short file in the target's place; a file written in place is closed and
// complete here. 0 or an errno.
int finishOutput(OutputFile& out);

// Puts the finished temporary in the target's place (nothing for a file
// never opened); 0 or an errno.
int commitOutput(OutputFile& out);

// Closes the file and removes the temporary: the target stays as it was.
void discardOutput(OutputFile& out);

} // namespace glm_detail

#endif
