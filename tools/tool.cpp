/*
 * Turns what the model library reports into lines on standard error and an exit status, and holds
 * small helpers for text, bounds, names and file reading. takeLibraryReports installs two
 * handlers: a failure is noted in the variables below and printed at once or held, a warning is
 * counted until printWarnings. The failure handler does not throw, so checkLibrary must follow a
 * library call to turn a noted failure into a thrown Failure. A private path has to be registered
 * with showPathAs before the call whose messages may mention it.
 */
#include "tool.h"

#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unordered_map>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include "glm/files.h"

namespace {

// Each distinct text with its count; a repeat is found at once, so that a
// model with many distinct warnings costs no more than one with few.
using WarningCounts = std::unordered_map<std::string, unsigned long>;
WarningCounts warningCounts;
// Points into the map's entries, whose addresses an unordered_map keeps when it grows; both
// containers are emptied together.
std::vector<const WarningCounts::value_type*> warnings; // in the order they first came
bool quiet = false;

bool failed = false;
int libraryStatus = kExitFailure;
int libraryError = 0;
std::string libraryMessage;
bool holdFailures = false;
std::string heldFailure; // the lines a held failure would have printed

// Private paths the library was given, and what the user knows them as.
std::vector<std::pair<std::string, std::string>> shownPaths;

std::string showPaths(std::string text)
{
    for (const auto& [path, shown] : shownPaths) {
        // The search resumes behind the inserted text, so a shown name that itself contains the
        // path is not replaced again without end.
        for (size_t at = text.find(path); at != std::string::npos; at = text.find(path, at + shown.size()))
            text.replace(at, path.size(), shown);
    }
    return text;
}

// The library's text without its line end, paths shown as the user knows
// them, safe on a terminal.
std::string tidyMessage(const char* message)
{
    std::string text = message;
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return escapeText(showPaths(text), false);
}

// The system's reason why the file the library could not open fails to
// open for reading, found by trying again (without blocking on a FIFO);
// empty when it now opens and reads.
std::string openFailureReason(const std::string& path)
{
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return std::strerror(errno);
    struct stat status;
    std::string reason;
    char byte;
    // Opening is not enough: a directory opens for reading, and some errors show only at the first
    // read. An empty regular file reads 0 bytes and gives no reason.
    if (fstat(fd, &status) != 0) reason = std::strerror(errno);
    else if (S_ISDIR(status.st_mode)) reason = std::strerror(EISDIR);
    else if (!S_ISREG(status.st_mode)) reason = "not a regular file";
    else if (read(fd, &byte, 1) < 0) reason = std::strerror(errno);
    close(fd);
    return reason;
}

// For the library's "can't open ... file "PATH"." a line of the tool's own
// with the system's reason.
std::string reasonLine(const char* message)
{
    const std::string text = message;
    if (text.find("can't open data file \"") == std::string::npos &&
        text.find("can't open material file \"") == std::string::npos)
        return "";
    // The outermost quotes are taken, so a path that contains quotes stays whole. It comes from
    // the raw message, since an escaped path could name another file.
    const size_t first = text.find('"');
    const size_t last = text.rfind('"');
    if (last <= first) return "";
    const std::string path = text.substr(first + 1, last - first - 1);
    const std::string reason = openFailureReason(path);
    if (reason.empty()) return "";
    return "velmora-obj: can't open \"" + escapeText(showPaths(path), true) + "\": " + reason + "\n";
}

void takeFailure(int status, const char* message, void*)
{
    // Saved first: the calls below allocate memory and open files, which can change errno.
    libraryError = errno;
    libraryMessage = tidyMessage(message);
    const std::string lines = "velmora-obj: " + libraryMessage + "\n" + reasonLine(message);
    if (holdFailures) heldFailure = lines;
    else std::fputs(lines.c_str(), stderr);
    // A failure reported with status 0 still ends the command as one.
    libraryStatus = status ? status : kExitFailure;
    failed = true;
}

void takeWarning(const char* message, void*)
{
    keepWarning(tidyMessage(message));
}

} // namespace

void failCommand(int status, const std::string& message)
{
    std::fprintf(stderr, "velmora-obj: %s\n", message.c_str());
    throw Failure{status};
}

void failUsage(const std::string& message)
{
    std::fprintf(stderr, "velmora-obj: %s\nTry 'velmora-obj --help' for more information.\n", message.c_str());
    throw Failure{kExitUsage};
}

void keepWarning(const std::string& message)
{
    if (quiet) return;
    const auto [at, added] = warningCounts.try_emplace(message, 0);
    if (added) warnings.push_back(&*at);
    at->second++;
}

void printWarnings()
{
    // Library texts were escaped once by tidyMessage; a second pass leaves them alone, since
    // backslashes are kept as they are outside quotes.
    for (const auto* warning : warnings) {
        // A warning may quote a name from the file.
        const std::string text = escapeText(warning->first, false);
        const unsigned long count = warning->second;
        if (count > 1) std::fprintf(stderr, "velmora-obj: %s (%lu times)\n", text.c_str(), count);
        else std::fprintf(stderr, "velmora-obj: %s\n", text.c_str());
    }
    forgetWarnings();
}

void silenceWarnings()
{
    quiet = true;
    forgetWarnings();
}

void forgetWarnings()
{
    warnings.clear();
    warningCounts.clear();
}

void takeLibraryReports()
{
    glmSetErrorHandler(takeFailure, nullptr);
    glmSetWarningHandler(takeWarning, nullptr);
}

void checkLibrary()
{
    if (!failed) return;
    // Cleared before the throw, so that one failure ends one command; the status and message stay
    // readable.
    failed = false;
    throw Failure{libraryStatus};
}

bool libraryFailed()
{
    return failed;
}

const std::string& lastLibraryFailure()
{
    return libraryMessage;
}

int lastLibraryError()
{
    return libraryError;
}

void holdLibraryFailures(bool hold)
{
    holdFailures = hold;
}

void printHeldFailure()
{
    std::fputs(heldFailure.c_str(), stderr);
    heldFailure.clear();
}

void endAsClosedPipe()
{
    // Must come first: the raised signal ends the process at once and no destructor runs. The
    // default action is restored because main ignores SIGPIPE.
    glm_detail::removeHeldNames();
    std::signal(SIGPIPE, SIG_DFL);
    std::raise(SIGPIPE);
    _exit(128 + SIGPIPE); // only if the signal stays blocked
}

bool readerIsGone(int descriptor)
{
    // With a timeout of 0 poll only looks and does not wait; POLLERR is reported without being
    // asked for.
    pollfd request{descriptor, POLLOUT, 0};
    return poll(&request, 1, 0) == 1 && (request.revents & POLLERR);
}

void showPathAs(const std::string& path, const std::string& shown)
{
    // Longest first: a file's own name before that of its directory.
    auto at = shownPaths.begin();
    while (at != shownPaths.end() && at->first.size() >= path.size()) ++at;
    // For example /dev/fd/12 stays ahead of /dev/fd/1, which would otherwise match its first nine
    // characters and leave the 2 behind.
    shownPaths.insert(at, {path, shown});
}

std::string escapeText(const std::string& text, bool quoted)
{
    std::string safe;
    safe.reserve(text.size());
    for (const char c : text) {
        // As a signed char, a UTF-8 byte from 0x80 up would be negative and pass for a control
        // byte; unsigned, it goes through unchanged.
        const auto byte = static_cast<unsigned char>(c);
        if (quoted && (c == '\\' || c == '"')) {
            safe += '\\';
            safe += c;
        } else if (byte < 0x20 || byte == 0x7f) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\x%02x", byte);
            safe += escape;
        } else {
            safe += c;
        }
    }
    return safe;
}

Bounds measureBounds(const GlmModel* model)
{
    Bounds bounds{false, {0, 0, 0}, {0, 0, 0}};
    bool seen[3] = {false, false, false};
    for (unsigned int i = 1; i <= model->nverts; ++i) {
        // Vertices count from 1, so the first one starts at float 3. The product is computed in
        // size_t, not in unsigned int, where a large index could wrap.
        const float* vertex = model->vertices + 3 * size_t(i);
        for (int axis = 0; axis < 3; ++axis) {
            const float value = vertex[axis];
            if (std::isnan(value)) continue;
            // The first number on an axis sets both ends, whatever its sign; an axis with nothing
            // but NaN stays at 0 to 0.
            if (!seen[axis] || value < bounds.min[axis]) bounds.min[axis] = value;
            if (!seen[axis] || value > bounds.max[axis]) bounds.max[axis] = value;
            seen[axis] = true;
        }
    }
    bounds.found = model->nverts > 0;
    return bounds;
}

std::vector<const GlmGroup*> groupsInFileOrder(const GlmModel* model)
{
    std::vector<const GlmGroup*> groups;
    for (const GlmGroup* group = model->grps; group; group = group->next) groups.push_back(group);
    return {groups.rbegin(), groups.rend()};
}

const char* shownGroupName(const char* name)
{
    // strchr also finds the terminating zero, hence the test for an empty name before it. One
    // blank goes at most: two leave one.
    return name && name[0] != '\0' && std::strchr(" \t\v\f", name[0]) ? name + 1 : name;
}

std::string libraryPathOf(const GlmModel* model)
{
    return glm_detail::directoryPart(model->path) + model->mtllib;
}

std::string texturePathOf(const std::string& libraryPath, const std::string& file)
{
    return !file.empty() && file[0] == '/' ? file : glm_detail::directoryPart(libraryPath) + file;
}

std::string readRegularFile(const std::string& path, std::string& bytes, struct stat& identity)
{
    const int fd = glm_detail::openRegularFile(path.c_str(), identity);
    if (fd == glm_detail::kNotRegular) return "not a regular file";
    if (fd < 0) return std::strerror(errno);
    std::vector<char> buffer(1 << 16);
    int error = 0;
    for (;;) {
        const ssize_t got = read(fd, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR) continue;
        // Kept before close can change errno. What was read before the error stays appended to
        // bytes.
        if (got < 0) error = errno;
        if (got <= 0) break;
        bytes.append(buffer.data(), static_cast<size_t>(got));
    }
    close(fd);
    return error ? std::strerror(error) : "";
}

bool readNothing(const GlmModel* model)
{
    return model->nverts == 0 && model->ntris == 0;
}

std::string nothingReadMessage(const std::string& shownName)
{
    return shownName + ": nothing was read (no vertex, no face): it may not be OBJ text (empty, UTF-16 or binary)";
}
