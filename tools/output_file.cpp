/*
 * Writes output files so that the target's name holds either its old content or the complete new
 * one, and reads regular files whole. prepareFile puts the bytes in a temporary file beside the
 * target, and commitFile, called after it, renames that over the target. PendingFile carries the
 * state between them: a temporary name that isn't empty marks a file not yet committed, which the
 * destructor deletes. An existing target that isn't a regular file is written at once, leaving
 * commitFile nothing to do.
 */
#include "output_file.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "tool.h"

namespace {

std::string directoryOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

[[noreturn]] void failToWrite(const PendingFile& file, int error)
{
    fail(kExitFailure, "can't write file \"" + escapeText(file.shown, true) + "\": " + std::strerror(error));
}

// The permission bits a file made by open(..., 0666) would get.
mode_t newFileMode()
{
    // The mask can only be read by setting it, so it is put back at once. A mask of 022 gives 0666
    // & ~022 = 0644.
    const mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

// For targets such as a device or FIFO, which a rename would replace instead of feeding.
void writeDirectly(PendingFile& file, const std::string& bytes)
{
    const int fd = open(file.target.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0) failToWrite(file, errno);
    int error = writeAll(fd, bytes.data(), bytes.size());
    if (close(fd) != 0 && !error) error = errno;
    if (error) failToWrite(file, error);
}

} // namespace

int writeAll(int fd, const char* bytes, size_t size)
{
    while (size > 0) {
        const ssize_t written = write(fd, bytes, size);
        if (written < 0 && errno == EINTR) continue;
        if (written < 0) return errno;
        bytes += written;
        size -= static_cast<size_t>(written);
    }
    return 0;
}

PendingFile::~PendingFile()
{
    // Unlinked first, so that the name stays registered for signals until the file is gone.
    if (!temporary.empty()) {
        unlink(temporary.c_str());
        keepOnSignal(temporary);
    }
}

std::string followLinks(const std::string& target)
{
    std::string path = target;
    // The limit ends a cycle of links, such as two that point at each other.
    for (int depth = 0; depth < 40; ++depth) {
        struct stat status;
        if (lstat(path.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) break;
        std::vector<char> link(PATH_MAX + 1);
        const ssize_t length = readlink(path.c_str(), link.data(), PATH_MAX);
        if (length < 0) break;
        const std::string next(link.data(), static_cast<size_t>(length));
        // A relative link counts from its own folder: /out/a.glb linking to v2/a.glb leads to
        // /out/v2/a.glb.
        path = next[0] == '/' ? next : directoryOf(path) + next;
    }
    return path;
}

bool sameFile(const std::string& a, const std::string& b)
{
    // Comparing paths also works for files that don't exist yet; device and inode then catch hard
    // links and other spellings.
    if (followLinks(a) == followLinks(b)) return true;
    struct stat first;
    struct stat second;
    return stat(a.c_str(), &first) == 0 && stat(b.c_str(), &second) == 0 && first.st_dev == second.st_dev &&
           first.st_ino == second.st_ino;
}

void prepareFile(PendingFile& file, const std::string& target, const std::string& bytes)
{
    file.shown = target;
    file.target = followLinks(target);
    struct stat old;
    const bool exists = stat(file.target.c_str(), &old) == 0;
    if (exists && !S_ISREG(old.st_mode)) {
        writeDirectly(file, bytes);
        return;
    }

    // Made in the target's own folder because rename can't cross file systems.
    std::string pattern = directoryOf(file.target) + ".velmora-obj-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int fd = mkstemp(name.data());
    if (fd < 0) failToWrite(file, errno);
    file.temporary = name.data();
    removeOnSignal(file.temporary);

    int error = 0;
    // mkstemp creates the file readable by its owner alone, so the old file's bits or the usual
    // ones are set here.
    if (fchmod(fd, exists ? old.st_mode & 07777 : newFileMode()) != 0) error = errno;
    if (exists && fchown(fd, old.st_uid, old.st_gid) != 0) {
        // Only a privileged process can give the file back to another owner;
        // for anyone else the new file is theirs, as a rewritten one would be.
    }
    if (!error) error = writeAll(fd, bytes.data(), bytes.size());
    // Flushed before the rename, so that a crash can't leave the new name on unwritten data.
    if (!error && fsync(fd) != 0) error = errno;
    if (close(fd) != 0 && !error) error = errno;
    if (error) failToWrite(file, error);
}

void commitFile(PendingFile& file)
{
    if (file.temporary.empty()) return;
    // On failure the temporary name stays set, and so the destructor still removes the file.
    if (rename(file.temporary.c_str(), file.target.c_str()) != 0) failToWrite(file, errno);
    keepOnSignal(file.temporary);
    file.temporary.clear();
}

// Returns an empty string on success, otherwise the reason; bytes is appended to, and identity
// must not be null.
std::string readRegularBytes(const std::string& path, std::string& bytes, struct stat* identity)
{
    // Not to wait on a FIFO's writer: only a regular file is read.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return std::strerror(errno);
    int error = 0;
    bool regular = true;
    // Asks the open descriptor, not the path, so the check and the read concern the same file.
    if (fstat(fd, identity) != 0) {
        error = errno;
    } else if (!S_ISREG(identity->st_mode)) {
        regular = false;
    } else {
        std::vector<char> buffer(1 << 16);
        for (;;) {
            const ssize_t got = read(fd, buffer.data(), buffer.size());
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) error = errno;
            if (got <= 0) break;
            bytes.append(buffer.data(), static_cast<size_t>(got));
        }
    }
    close(fd);
    if (!regular) return "not a regular file";
    return error ? std::strerror(error) : "";
}

std::string readRegularFile(const std::string& path, const std::string& what, const std::string& shown,
                            struct stat* identity)
{
    std::string bytes;
    const std::string reason = readRegularBytes(path, bytes, identity);
    if (!reason.empty()) fail(kExitFailure, "can't read " + what + " \"" + escapeText(shown, true) + "\": " + reason);
    return bytes;
}
