// Files velmora-obj writes itself (a material library's copy, glTF): they
// appear complete or not at all.
#pragma once

#include <string>

#include <sys/stat.h>

// A file on its way: written to a temporary file beside its target and
// renamed over it by commitFile. A target that exists and is not a regular
// file (a device, a FIFO) is written directly instead. Dropped before it is
// committed, the temporary file goes and the target stays as it was.
struct PendingFile {
    std::string target;    // the file replaced: the name given, links followed
    std::string temporary; // until it is committed; empty when written directly
    std::string shown;     // the name given, for messages

    PendingFile() = default;
    ~PendingFile();
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;
};

// Writes bytes for target, every write, flush and close checked. The new
// file keeps the permission bits of the one it replaces; a new one gets
// 0666 less the umask. A failure ends with status 1 and
// "can't write file "NAME": REASON", leaving the target as it was.
void prepareFile(PendingFile& file, const std::string& target, const std::string& bytes);

// Puts a prepared file in place of its target.
void commitFile(PendingFile& file);

// The path target ends at once symbolic links are followed (it need not
// exist).
std::string followLinks(const std::string& target);

// Whether a and b are one file: the same path, or the same inode.
bool sameFile(const std::string& a, const std::string& b);

// Writes all size bytes to fd, again after an interruption; returns 0 or
// the errno of the write that failed.
int writeAll(int fd, const char* bytes, size_t size);

// Appends the bytes of the regular file at path, read completely, to bytes;
// identity gets its status. Returns "" or why it could not be read (the
// system's reason, or "not a regular file": a FIFO or device is not waited
// on).
std::string readRegularBytes(const std::string& path, std::string& bytes, struct stat* identity);

// The bytes of the regular file at path, read completely; identity gets its
// status. A failure ends with status 1, naming the file as what (a phrase
// such as "material library") and shown.
std::string readRegularFile(const std::string& path, const std::string& what, const std::string& shown,
                            struct stat* identity);
