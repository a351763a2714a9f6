// Paths, the standard streams, removal on a signal and the all-or-nothing
// writer, for the library and velmora-obj alike. See files.h.

#include "glm/files.h"
#include "glm/pages.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string_view>

#include <fcntl.h>
#include <linux/magic.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace glm_detail {

namespace {

// ---- Paths ------------------------------------------------------------------

// path without empty and "." components, so that two spellings of one name
// compare equal; ".." stays, as only the file system knows where it leads.
std::string plainPath(const std::string& path)
{
    std::string plain = !path.empty() && path[0] == '/' ? "/" : "";
    for (size_t begin = 0; begin < path.size();) {
        size_t end = path.find('/', begin);
        if (end == std::string::npos) end = path.size();
        const std::string_view part(path.data() + begin, end - begin);
        if (!part.empty() && part != ".") {
            if (!plain.empty() && plain.back() != '/') plain += '/';
            plain += part;
        }
        begin = end + 1;
    }
    return plain.empty() ? "." : plain;
}

// True when the directory of path lies in /proc, whose links name open files
// rather than places.
bool inProc(const std::string& directory)
{
    struct statfs system {};
    return statfs(directory.empty() ? "." : directory.c_str(), &system) == 0 && system.f_type == PROC_SUPER_MAGIC;
}

// The text of the link at path, or "" when it is none or too long.
std::string readLink(const std::string& path)
{
    std::string link(PATH_MAX, '\0');
    const ssize_t length = readlink(path.c_str(), link.data(), link.size());
    if (length <= 0 || static_cast<size_t>(length) >= link.size()) return "";
    link.resize(static_cast<size_t>(length));
    return link;
}

// The directory with links and "." and ".." resolved, or "" when it is not
// there.
std::string realDirectory(const std::string& directory)
{
    char* real = realpath(directory.empty() ? "." : directory.c_str(), nullptr);
    if (!real) return "";
    std::string resolved = real;
    std::free(real);
    return resolved;
}

// N of a name that is a descriptor's number as /proc spells it (decimal,
// no sign, no leading zero), or -1.
int descriptorNumber(std::string_view name)
{
    if (name.empty() || name.size() > 9 || (name.size() > 1 && name[0] == '0')) return -1;
    int number = 0;
    for (const char c : name) {
        if (c < '0' || c > '9') return -1;
        number = number * 10 + (c - '0');
    }
    return number;
}

// Whether directory (resolved) is this process's list of descriptors:
// /proc/PID/fd or /proc/PID/task/TID/fd, as /proc/self/fd resolves, or a
// /dev/fd of its own.
bool isDescriptorDirectory(const std::string& directory)
{
    if (directory == "/dev/fd") return true;
    const std::string self = realDirectory("/proc/self");
    if (self.empty() || directory.compare(0, self.size(), self) != 0) return false;
    const std::string_view rest = std::string_view(directory).substr(self.size());
    if (rest == "/fd") return true;
    constexpr std::string_view kTask = "/task/";
    if (rest.substr(0, kTask.size()) != kTask || rest.size() < kTask.size() + 4) return false;
    const std::string_view thread = rest.substr(kTask.size(), rest.size() - kTask.size() - 3);
    return rest.substr(rest.size() - 3) == "/fd" && descriptorNumber(thread) >= 0;
}

// Where a named file is, as writing it will find it.
struct Target {
    std::string path;     // the file replaced: the name given, or where its links lead
    bool direct = false;  // written in place: no regular file to replace there
    bool exists = false;  // a regular file is there
    struct stat status {};
};

// Follows name's symbolic links, one by one so that a link to a file not yet
// there is followed too: the link stays, the file it leads to is replaced.
Target locateTarget(const std::string& name)
{
    Target target;
    target.path = name;
    for (int links = 0; links < 40; ++links) {
        struct stat status {};
        if (lstat(target.path.c_str(), &status) != 0) return target;  // a new file, or one that cannot be made
        if (!S_ISLNK(status.st_mode)) {
            target.exists = S_ISREG(status.st_mode);
            target.direct = !target.exists;
            target.status = status;
            return target;
        }
        if (inProc(directoryPart(target.path))) break;
        const std::string link = readLink(target.path);
        if (link.empty()) break;
        target.path = link[0] == '/' ? link : directoryPart(target.path) + link;
    }
    target.direct = true;  // opening the name given settles it
    return target;
}

// A fresh name for a temporary beside target: ".NAME.XXXXXX". Opening it
// exclusively makes it safe; the letters only make a clash unlikely.
std::string temporaryName(const std::string& target)
{
    static std::atomic<uint64_t> calls{0};
    timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    uint64_t bits = static_cast<uint64_t>(now.tv_nsec) ^ (static_cast<uint64_t>(now.tv_sec) << 30)
                    ^ (static_cast<uint64_t>(getpid()) << 44) ^ (++calls * 0x9e3779b97f4a7c15u);
    bits = (bits ^ (bits >> 31)) * 0xbf58476d1ce4e5b9u;
    bits ^= bits >> 29;
    static const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    const size_t slash = target.rfind('/');
    const size_t base = slash == std::string::npos ? 0 : slash + 1;
    // A long name leaves room for the dot and the letters within NAME_MAX.
    std::string name = target.substr(0, base) + "." + target.substr(base, 200) + ".";
    for (int i = 0; i < 6; ++i, bits /= 62) name += kLetters[bits % 62];
    return name;
}

// ---- Signals ------------------------------------------------------------------

constexpr int kCleanedSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
constexpr int kSignalCount = sizeof kCleanedSignals / sizeof kCleanedSignals[0];

// Fixed buffers, so that the handler touches no allocator; a slot's path is
// complete before its state says it is held.
struct Doomed {
    char path[PATH_MAX];
    std::atomic<int> held{0};
};
Doomed doomed[32];

std::mutex signalLock;                    // over everything below, never taken by the handler
int heldCount = 0;
bool keptForGood = false;
bool handling[kSignalCount] = {};         // our handler stands before previous[i]
struct sigaction previous[kSignalCount];  // what the signal did before

void removeAndHandOn(int signal)
{
    removeHeldNames();
    // The signal, blocked while this runs, then meets what it met before:
    // the default ends the process, another handler runs next.
    for (int i = 0; i < kSignalCount; ++i) {
        if (kCleanedSignals[i] == signal) sigaction(signal, &previous[i], nullptr);
    }
    raise(signal);
}

void standBeforeSignals()
{
    for (int i = 0; i < kSignalCount; ++i) {
        if (handling[i]) continue;
        struct sigaction current {};
        if (sigaction(kCleanedSignals[i], nullptr, &current) != 0) continue;
        if (!(current.sa_flags & SA_SIGINFO) && current.sa_handler == SIG_IGN) continue;  // left ignored, as it was
        struct sigaction ours {};
        ours.sa_handler = removeAndHandOn;
        sigfillset(&ours.sa_mask);
        previous[i] = current;
        if (sigaction(kCleanedSignals[i], &ours, nullptr) == 0) handling[i] = true;
    }
}

void standAsideFromSignals()
{
    for (int i = 0; i < kSignalCount; ++i) {
        if (!handling[i]) continue;
        struct sigaction current {};
        // Put back only what we put there: a handler installed since stays.
        if (sigaction(kCleanedSignals[i], nullptr, &current) == 0 && !(current.sa_flags & SA_SIGINFO)
            && current.sa_handler == removeAndHandOn)
            sigaction(kCleanedSignals[i], &previous[i], nullptr);
        handling[i] = false;
    }
}

// Holds the four signals back on the calling thread while a name comes or
// goes, so that none finds it half-done there.
class SignalsHeldBack {
public:
    SignalsHeldBack()
    {
        sigset_t set;
        sigemptyset(&set);
        for (const int signal : kCleanedSignals) sigaddset(&set, signal);
        pthread_sigmask(SIG_BLOCK, &set, &before);
    }
    ~SignalsHeldBack() { pthread_sigmask(SIG_SETMASK, &before, nullptr); }
    SignalsHeldBack(const SignalsHeldBack&) = delete;
    SignalsHeldBack& operator=(const SignalsHeldBack&) = delete;

private:
    sigset_t before;
};

// ---- Writing ------------------------------------------------------------------

// Makes a named temporary beside target, held for removal on a signal.
int openNamedTemporary(OutputFile& out)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string name = temporaryName(out.target);
        const SignalsHeldBack held;
        out.fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (out.fd >= 0) {
            out.temporary = name;
            removeOnSignal(name);
            return 0;
        }
        if (errno != EEXIST) return errno;
    }
    return EEXIST;
}

// Gives the nameless temporary a name beside its target, held for removal on
// a signal.
int nameTemporary(OutputFile& out)
{
    const std::string self = "/proc/self/fd/" + std::to_string(out.fd);
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string name = temporaryName(out.target);
        const SignalsHeldBack held;
        if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
            out.temporary = name;
            removeOnSignal(name);
            return 0;
        }
        if (errno != EEXIST) return errno;
    }
    return EEXIST;
}

} // namespace

// ---- Paths ------------------------------------------------------------------

std::string directoryPart(std::string_view path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? std::string() : std::string(path.substr(0, slash + 1));
}

bool sameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool unchangedFile(const struct stat& then, const struct stat& now)
{
    return sameFile(then, now) && then.st_size == now.st_size && then.st_mtim.tv_sec == now.st_mtim.tv_sec
           && then.st_mtim.tv_nsec == now.st_mtim.tv_nsec;
}

bool sameFile(const std::string& a, const std::string& b)
{
    if (plainPath(locateTarget(a).path) == plainPath(locateTarget(b).path)) return true;
    struct stat x {}, y {};
    return stat(a.c_str(), &x) == 0 && stat(b.c_str(), &y) == 0 && sameFile(x, y);
}

int streamDescriptor(const std::string& path)
{
    std::string name = path;
    for (int links = 0; links < 40; ++links) {
        const size_t slash = name.rfind('/');
        const std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
        if (base.empty() || base == "." || base == "..") return -1;
        const std::string directory = realDirectory(directoryPart(name));
        if (directory.empty()) return -1;
        if (directory == "/dev") {
            if (base == "stdin") return 0;
            if (base == "stdout") return 1;
            if (base == "stderr") return 2;
        }
        if (isDescriptorDirectory(directory)) return descriptorNumber(base);
        std::string full = directory;
        full += '/';
        full += base;
        struct stat status {};
        // A link elsewhere in /proc names an open file, not a place.
        if (lstat(full.c_str(), &status) != 0 || !S_ISLNK(status.st_mode) || inProc(directory)) return -1;
        const std::string link = readLink(full);
        if (link.empty()) return -1;
        if (link[0] == '/') {
            name = link;
        } else {
            name = directory;
            name += '/';
            name += link;
        }
    }
    return -1;
}

// ---- Reading ------------------------------------------------------------------

int openRegularFile(const char* path, struct stat& status)
{
    // Opening a FIFO or a device without O_NONBLOCK could wait for ever. A
    // regular file another process holds a lease on refuses such an open
    // until the holder lets go, which the kernel sees to within its lease
    // break time: tried again until then.
    int fd = -1;
    for (int tries = 0; tries < 6000; ++tries) {
        fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd >= 0 || errno != EWOULDBLOCK) break;
        const timespec pause{0, 10000000};  // 10 ms
        nanosleep(&pause, nullptr);
    }
    if (fd < 0) return -1;
    if (fstat(fd, &status) != 0) {
        const int error = errno;
        close(fd);
        errno = error;
        return -1;
    }
    if (!S_ISREG(status.st_mode)) {
        close(fd);
        return kNotRegular;
    }
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        const int error = errno;
        close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

namespace {

// Puts all size bytes through put(bytes, size, done), a write or a pwrite
// told how many went before, again where one is interrupted or cut short;
// 0 or an errno.
template <typename Put>
int putAll(const char* bytes, size_t size, const Put& put)
{
    for (size_t done = 0; done < size;) {
        const ssize_t written = put(bytes + done, size - done, done);
        if (written < 0 && errno == EINTR) continue;
        if (written < 0) return errno;
        if (written == 0) return EIO;
        done += static_cast<size_t>(written);
    }
    return 0;
}

} // namespace

int writeAll(int fd, const char* bytes, size_t size)
{
    return putAll(bytes, size, [fd](const char* from, size_t count, size_t) { return write(fd, from, count); });
}

// ---- Signals ------------------------------------------------------------------

void removeHeldNames()
{
    // Files first, so that a directory is empty when its turn comes.
    for (Doomed& entry : doomed) {
        if (entry.held.load()) unlink(entry.path);
    }
    for (Doomed& entry : doomed) {
        if (entry.held.load()) rmdir(entry.path);
    }
}

bool removeOnSignal(const std::string& path)
{
    if (path.size() >= PATH_MAX) return false;
    const std::lock_guard<std::mutex> lock(signalLock);
    for (Doomed& entry : doomed) {
        if (entry.held.load()) continue;
        std::memcpy(entry.path, path.c_str(), path.size() + 1);
        entry.held.store(1);
        if (heldCount++ == 0) standBeforeSignals();
        return true;
    }
    return false;
}

void keepOnSignal(const std::string& path)
{
    const std::lock_guard<std::mutex> lock(signalLock);
    for (Doomed& entry : doomed) {
        if (!entry.held.load() || path != entry.path) continue;
        entry.held.store(0);
        if (--heldCount == 0 && !keptForGood) standAsideFromSignals();
    }
}

void installSignalCleanup()
{
    const std::lock_guard<std::mutex> lock(signalLock);
    keptForGood = true;
    standBeforeSignals();
}

// ---- Writing ------------------------------------------------------------------

OutputFile::~OutputFile()
{
    discardOutput(*this);
}

int openOutput(OutputFile& out, const std::string& name)
{
    discardOutput(out);
    const int stream = streamDescriptor(name);
    if (stream >= 0) {
        const int flags = fcntl(stream, F_GETFL);
        if (flags < 0) return errno;
        if ((flags & O_ACCMODE) == O_RDONLY) return EBADF;
        // What the program printed before comes before the file.
        if (stream == STDOUT_FILENO) std::fflush(stdout);
        if (stream == STDERR_FILENO) std::fflush(stderr);
        out.target = name;
        out.fd = stream;
        out.stream = true;
        out.inPlace = true;
        return 0;
    }

    const Target target = locateTarget(name);
    out.target = target.path;
    out.stream = false;
    out.inPlace = target.direct;
    if (target.direct) {
        out.fd = open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        return out.fd >= 0 ? 0 : errno;
    }
    // A file that could not be opened for writing is not replaced either.
    if (target.exists && faccessat(AT_FDCWD, target.path.c_str(), W_OK, AT_EACCESS) != 0) return errno;
    const std::string directory = directoryPart(target.path);
    int error = 0;
#ifdef O_TMPFILE
    // Without /proc the nameless file could not be given its name.
    if (access("/proc/self/fd", X_OK) == 0)
        out.fd = open(directory.empty() ? "." : directory.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
#endif
    if (out.fd < 0) error = openNamedTemporary(out);
    if (error) return error;
    // A new file has what opening it gives (0666 less the umask); a replaced
    // one keeps its owner where that can be kept, then its permission bits.
    if (target.exists) {
        if (fchown(out.fd, target.status.st_uid, target.status.st_gid) != 0) {
            // Only its owner, or root, can give the file away: it keeps ours.
        }
        if (fchmod(out.fd, target.status.st_mode & 07777) != 0) {
            error = errno;
            discardOutput(out);
            return error;
        }
    }
    return 0;
}

int writeOutput(OutputFile& out, const char* bytes, size_t size)
{
    const int error = writeAll(out.fd, bytes, size);
    if (!error) out.written += size;
    return error;
}

bool mapOutput(OutputFile& out, size_t size)
{
    if (out.map || out.stream || out.inPlace || !out.temporary.empty() || out.fd < 0 || size == 0) return false;
    const char* plain = std::getenv("VELMORA_PLAIN_WRITES");
    if (plain && std::string_view(plain) == "1") return false;
    struct statfs system {};
    if (fstatfs(out.fd, &system) != 0 || system.f_type != TMPFS_MAGIC) return false;
    // An empty range tells whether the kernel knows the advice at all.
    void* const map = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, out.fd, 0);
    if (map == MAP_FAILED) return false;
    if (madvise(map, 0, MADV_POPULATE_WRITE) != 0) {
        munmap(map, size);
        return false;
    }
    struct stat status {};
    rlimit limit {};
    if (fstat(out.fd, &status) != 0 || getrlimit(RLIMIT_FSIZE, &limit) != 0) {
        munmap(map, size);
        return false;
    }
    out.map = static_cast<char*>(map);
    out.mapSize = size;
    out.grown = static_cast<size_t>(status.st_size);
    out.mostGrown = size;
    if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < out.mostGrown) out.mostGrown = static_cast<size_t>(limit.rlim_cur);
    return true;
}

void growOutput(OutputFile& out, size_t size)
{
    if (!out.map || size <= out.grown) return;
    // Doubling keeps the steps few; the file is cut to its length at the end.
    constexpr size_t kFirstStep = size_t{16} << 20;
    size_t length = std::max(size, std::max(kFirstStep, out.grown * 2));
    length = std::min(length, out.mostGrown);
    if (length <= out.grown) return;
    // A file system that refuses the length leaves the rest to pwrite.
    if (ftruncate(out.fd, static_cast<off_t>(length)) == 0) out.grown = length;
}

bool inMap(const OutputFile& out, size_t offset, size_t size)
{
    return out.map && offset <= out.grown && size <= out.grown - offset;
}

bool populateOutput(const OutputFile& out, size_t offset, size_t size)
{
    if (!inMap(out, offset, size)) return false;
    if (size == 0) return true;
    const size_t start = pageBelow(offset);
    return madvise(out.map + start, offset + size - start, MADV_POPULATE_WRITE) == 0;
}

bool fillOutput(const OutputFile& out, size_t offset, const char* bytes, size_t size)
{
    if (!populateOutput(out, offset, size)) return false;
    std::memcpy(out.map + offset, bytes, size);
    // The whole pages filled leave the process's memory, on this thread
    // rather than all at the end; they stay in the file. The pages at the
    // ends may be another range's, still being filled.
    const size_t first = pageAbove(offset);
    const size_t last = pageBelow(offset + size);
    if (last > first) madvise(out.map + first, last - first, MADV_DONTNEED);
    return true;
}

int placeOutput(OutputFile& out, size_t offset, const char* bytes, size_t size)
{
    if (fillOutput(out, offset, bytes, size)) return 0;
    return putAll(bytes, size, [&out, offset](const char* from, size_t count, size_t done) {
        return pwrite(out.fd, from, count, static_cast<off_t>(offset + done));
    });
}

int trimOutput(OutputFile& out, size_t offset)
{
    // The page offset falls in may hold bytes before it.
    const size_t from = pageAbove(offset);
    if (!out.map || from >= out.grown) return 0;
    const off_t length = static_cast<off_t>(out.grown - from);
    return fallocate(out.fd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, static_cast<off_t>(from), length) == 0 ? 0 : errno;
}

namespace {

void endMap(OutputFile& out)
{
    if (out.map) munmap(out.map, out.mapSize);
    out.map = nullptr;
    out.mapSize = 0;
    out.grown = 0;
    out.mostGrown = 0;
}

} // namespace

int unmapOutput(OutputFile& out, size_t length)
{
    endMap(out);
    struct stat status {};
    if (fstat(out.fd, &status) != 0) return errno;
    // Longer only where it was grown ahead: pwrite never writes past length.
    if (static_cast<size_t>(status.st_size) != length && ftruncate(out.fd, static_cast<off_t>(length)) != 0) return errno;
    if (lseek(out.fd, static_cast<off_t>(length), SEEK_SET) < 0) return errno;
    out.written = length;
    return 0;
}

int finishOutput(OutputFile& out)
{
    if (out.stream) return 0;
    if (out.inPlace) {
        const int fd = out.fd;
        out.fd = -1;
        return close(fd) == 0 ? 0 : errno;
    }
    return fsync(out.fd) == 0 ? 0 : errno;
}

int commitOutput(OutputFile& out)
{
    if (out.inPlace || (out.fd < 0 && out.temporary.empty())) return 0;  // nothing to put in place
    if (out.temporary.empty()) {  // nameless until now
        const int error = nameTemporary(out);
        if (error) return error;
    }
    const int fd = out.fd;
    out.fd = -1;
    if (close(fd) != 0) return errno;
    const SignalsHeldBack held;
    // No longer removed on a signal before it is the target: a handler
    // running on another thread in between leaves a temporary, never loses
    // the file.
    keepOnSignal(out.temporary);
    if (rename(out.temporary.c_str(), out.target.c_str()) != 0) {
        const int error = errno;
        unlink(out.temporary.c_str());
        out.temporary.clear();
        return error;
    }
    out.temporary.clear();
    return 0;
}

void discardOutput(OutputFile& out)
{
    endMap(out);
    out.written = 0;
    if (out.fd >= 0 && !out.stream) close(out.fd);
    out.fd = -1;
    out.stream = false;
    if (out.temporary.empty()) return;
    const SignalsHeldBack held;
    unlink(out.temporary.c_str());
    keepOnSignal(out.temporary);
    out.temporary.clear();
}

} // namespace glm_detail
