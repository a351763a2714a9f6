// What the parts of velmora-obj share: exit statuses, failures, warnings and
// the model read from IN.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "glm/glm.h"

// Exit statuses: 0 is success.
constexpr int kExitFailure = 1; // a file could not be read or written, or the model cannot serve
constexpr int kExitUsage = 2;   // the command line is wrong

// Thrown once a failure has been reported on standard error; main ends the
// process with status after the warnings are printed.
struct Failure {
    int status;
};

// Prints "velmora-obj: message" on standard error and throws Failure{status}:
// the command ends.
[[noreturn]] void failCommand(int status, const std::string& message);

// A usage error: the message, a pointer to --help, status 2.
[[noreturn]] void failUsage(const std::string& message);

// Keeps a warning (one line, without its newline) for printWarnings.
void keepWarning(const std::string& message);

// Prints every distinct warning once on standard error, in the order they
// first came, with " (N times)" for one that came N > 1 times.
void printWarnings();

// Drops the warnings instead: -q.
void silenceWarnings();

// Drops the warnings kept so far: those of a read that gave nothing, which
// its own message explains.
void forgetWarnings();

// Installs the tool's error and warning handlers in the library: a failure
// is printed at once, a warning is kept.
void takeLibraryReports();

// Throws Failure with the library's status when the library reported a
// failure since the last call.
void checkLibrary();

// Whether the library reported a failure that checkLibrary has not yet
// thrown.
bool libraryFailed();

// The message of the library's last failure, and the system's reason
// (errno) it came with: for a failed write, why writing failed.
const std::string& lastLibraryFailure();
int lastLibraryError();

// While held, the library's failures are kept instead of printed (a write
// to a stream, whose failure the tool tells in its own words);
// printHeldFailure prints the one kept.
void holdLibraryFailures(bool hold);
void printHeldFailure();

// Ends the process as a closed pipe on standard output ends a command-line
// program: quietly, as killed by SIGPIPE, its temporary files removed.
[[noreturn]] void endAsClosedPipe();

// Whether descriptor is a pipe or socket whose reading end is closed.
bool readerIsGone(int descriptor);

// In the library's messages, path reads as shown (a descriptor's name
// standing for '-').
void showPathAs(const std::string& path, const std::string& shown);

// Text that is safe on a terminal: control bytes come out as C escapes, and
// so do backslash and quote when the text stands in quotes.
std::string escapeText(const std::string& text, bool quoted);

struct ReleaseModel {
    void operator()(GlmModel* model) const { glmReleaseModel(model); }
};
using ModelPtr = std::unique_ptr<GlmModel, ReleaseModel>;

// The smallest box around the model's vertices; NaN coordinates widen
// nothing. Without vertices, found is false.
struct Bounds {
    bool found;
    float min[3];
    float max[3];
};
Bounds measureBounds(const GlmModel* model);

// The groups in the order of the file (the model's list runs newest first).
std::vector<const GlmGroup*> groupsInFileOrder(const GlmModel* model);

// A group's name as its g line gave it: without the blank that the reader
// keeps after the g, which is no part of the name (null stays null).
const char* shownGroupName(const char* name);

// The model's material library as the reader found it: beside the model's
// file.
std::string libraryPathOf(const GlmModel* model);

// The file a texture map line names, as a path from here: a relative name
// starts in the directory of the material library at libraryPath.
std::string texturePathOf(const std::string& libraryPath, const std::string& file);

// Appends the bytes of the regular file at path, read completely, to bytes;
// identity gets its status. Returns "" or why it could not be read (the
// system's reason, or "not a regular file": a FIFO or device is not waited
// on).
std::string readRegularFile(const std::string& path, std::string& bytes, struct stat& identity);

// Whether reading gave neither a vertex nor a triangle: an empty file, or
// one that is not OBJ text (UTF-16, binary).
bool readNothing(const GlmModel* model);

// The message for such a file.
std::string nothingReadMessage(const std::string& shownName);
