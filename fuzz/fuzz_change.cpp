// OBJ reader on a file that changes while it is read, on one thread and in
// parts on three. The first byte chooses the window the reader reads
// through (and the size of the parts) and how the file changes; the rest,
// split at NULs, is the file, the version written over it (on one thread
// after the first window, in parts after the scan that counts them), and the
// material library "m.mtl" they may name.
//
// Read through the window unchanged, or in parts, the file must give exactly
// what glmReadOBJ gives (the same model, or the same failure). Changed, it must
// give a sound model or a reported failure; never a fault. A change that shows
// in the file's size or times must give the failure that says so.
#include <cstdio>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "fuzz/harness.h"
#include "glm/read_seam.h"

namespace {

constexpr size_t kWindows[16] = {1, 2, 3, 5, 8, 13, 16, 31, 32, 33, 64, 100, 256, 1000, 4096, size_t{1} << 30};

// One read through window, in parts of about window bytes on three threads
// when inParts; the failure message, or empty.
GlmModel* readThrough(const std::string& path, size_t window, bool inParts, void (*between)(void*), void* user,
                      std::string& message)
{
    GlmModel* model = inParts ? glm_internal::readObjInParts(path.c_str(), 3, window, window, window, between, user)
                              : glm_internal::readObjPausing(path.c_str(), window, between, user);
    const bool failed = fuzz::takeFailure();
    if (model && failed) fuzz::violation("a model returned after reporting a failure");
    if (!model && !failed) fuzz::violation("NULL returned without reporting a failure");
    message = failed ? fuzz::lastFailureMessage() : "";
    return model;
}

// How the file changes while it is read.
struct Change {
    const fuzz::Scratch* scratch;
    std::string path;
    const uint8_t* text;
    size_t size;
    int kind;          // 0 in place, 1 rewritten, 2 replaced by another file, 3 cut to the new length
    bool hideTimes;    // put the file's times back, so that only the text tells
    bool shows = false;  // set when the change left the file open for reading another size or other times
};

void applyChange(void* user)
{
    Change& c = *static_cast<Change*>(user);
    struct stat before{};
    stat(c.path.c_str(), &before);
    if (c.kind == 2) {
        const std::string other = c.scratch->write("other.obj", c.text, c.size);
        if (std::rename(other.c_str(), c.path.c_str()) != 0) fuzz::violation("cannot replace %s", c.path.c_str());
        return;
    }
    const int fd = open(c.path.c_str(), O_WRONLY | (c.kind == 1 ? O_TRUNC : 0));
    if (fd < 0) fuzz::violation("cannot open %s to change it", c.path.c_str());
    if (c.kind == 3) {
        if (ftruncate(fd, static_cast<off_t>(c.size)) != 0) fuzz::violation("cannot cut %s", c.path.c_str());
    } else if (c.size && pwrite(fd, c.text, c.size, 0) != static_cast<ssize_t>(c.size)) {
        fuzz::violation("short write to %s", c.path.c_str());
    }
    if (c.hideTimes) {
        const timespec times[2] = {before.st_atim, before.st_mtim};
        futimens(fd, times);
    }
    struct stat after{};
    if (fstat(fd, &after) != 0) fuzz::violation("cannot look at %s", c.path.c_str());
    c.shows = after.st_size != before.st_size || after.st_mtim.tv_sec != before.st_mtim.tv_sec
              || after.st_mtim.tv_nsec != before.st_mtim.tv_nsec;
    close(fd);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) return 0;
    fuzz::installHandler();
    {
        const size_t window = kWindows[data[0] & 15];
        const int kind = (data[0] >> 4) & 3;
        const bool hideTimes = data[0] & 64;
        const uint8_t* rest = data + 1;
        const size_t restSize = size - 1;
        const void* nul = std::memchr(rest, 0, restSize);
        const size_t firstSize = nul ? static_cast<size_t>(static_cast<const uint8_t*>(nul) - rest) : restSize;
        const uint8_t* second = nul ? rest + firstSize + 1 : rest + restSize;
        const size_t secondAndLibrary = nul ? restSize - firstSize - 1 : 0;

        // The second part holds the new version and, after a NUL, the library.
        fuzz::Scratch scratch;
        const void* libraryNul = std::memchr(second, 0, secondAndLibrary);
        const size_t secondSize = libraryNul ? static_cast<size_t>(static_cast<const uint8_t*>(libraryNul) - second) : secondAndLibrary;
        if (libraryNul) scratch.write("m.mtl", second + secondSize + 1, secondAndLibrary - secondSize - 1);
        const std::string path = scratch.write("model.obj", rest, firstSize);

        // Unchanged: as glmReadOBJ reads it, whatever the window.
        GlmModel* whole = fuzz::readModel(path);
        const std::string wholeMessage = whole ? "" : fuzz::lastFailureMessage();
        const std::string wholeDump = fuzz::dumpModel(whole);
        if (whole) glmReleaseModel(whole);
        for (const bool inParts : {false, true}) {
            std::string windowMessage;
            GlmModel* windowed = readThrough(path, window, inParts, nullptr, nullptr, windowMessage);
            const char* how = inParts ? "in parts" : "through a window";
            if (windowMessage != wholeMessage) {
                fuzz::violation("%s of %zu: \"%s\", read whole: \"%s\"", how, window, windowMessage.c_str(), wholeMessage.c_str());
            }
            if (fuzz::dumpModel(windowed) != wholeDump) fuzz::violation("%s of %zu the model differs", how, window);
            if (windowed) glmReleaseModel(windowed);
        }

        // Changed while it is read: sound, or reported.
        for (const bool inParts : {false, true}) {
            if (inParts) scratch.write("model.obj", rest, firstSize);
            Change change{&scratch, path, second, secondSize, kind, hideTimes};
            std::string message;
            if (GlmModel* model = readThrough(path, window, inParts, applyChange, &change, message)) {
                fuzz::checkModel(model);
                glmReleaseModel(model);
            }
            const std::string changed = "glmReadOBJ() failed: data file \"" + path + "\" changed while it was read.\n";
            if (change.shows && message != changed) {
                fuzz::violation("%s of %zu, changed so that it shows: \"%s\"", inParts ? "in parts" : "through a window", window,
                                message.c_str());
            }
        }
    }
    fuzz::checkNoOpenFiles();
    return 0;
}
