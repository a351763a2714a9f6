#include "standard_streams.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "glm/files.h"
#include "glm/read_seam.h"

namespace {

// Passes on what comes through from until every writer has closed it; after
// a failed write it goes on reading, so that the writer never blocks.
void passOn(int from, int to, int* writeError)
{
    std::vector<char> buffer(1 << 16);
    for (;;) {
        const ssize_t got = read(from, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        if (!*writeError) *writeError = glm_detail::writeAll(to, buffer.data(), static_cast<size_t>(got));
    }
}

std::string noDirectoryMessage(const std::string& in)
{
    return "\"" + escapeText(in, true) + "\" has no directory to find a material library in: give IN as a path";
}

// The name under which the library reads and writes a descriptor as it is:
// the standard streams' own in /dev, which the library knows even where
// /proc, behind /dev/fd, is hidden.
std::string nameOfDescriptor(int descriptor)
{
    const char* const standard[] = {"/dev/stdin", "/dev/stdout", "/dev/stderr"};
    return descriptor >= 0 && descriptor <= 2 ? standard[descriptor] : "/dev/fd/" + std::to_string(descriptor);
}

} // namespace

int descriptorNamedBy(const std::string& path, bool input)
{
    if (path == "-") return input ? STDIN_FILENO : STDOUT_FILENO;
    return glm_detail::streamDescriptor(path);
}

namespace {

// A descriptor as the library can read it: by a name under which opening
// gives the same bytes from where its reader left them. A pipe or a
// terminal reopened is the same stream; a regular file reopened starts
// again at 0, so one read part-way is passed on through a pipe of our own
// from its offset.
class InputSource {
public:
    InputSource(int descriptor, const std::string& shown) : descriptor(descriptor)
    {
        struct stat status {};
        if (fstat(descriptor, &status) != 0)
            failCommand(kExitFailure, "can't read \"" + escapeText(shown, true) + "\": " + std::strerror(errno));
        regular = S_ISREG(status.st_mode);
        const off_t offset = regular ? lseek(descriptor, 0, SEEK_CUR) : 0;
        if (offset <= 0) {
            name = nameOfDescriptor(descriptor);
            return;
        }
        int ends[2];
        if (pipe2(ends, O_CLOEXEC) != 0)
            failCommand(kExitFailure, "can't read \"" + escapeText(shown, true) + "\": " + std::strerror(errno));
        readEnd = ends[0];
        writeEnd = ends[1];
        name = nameOfDescriptor(readEnd);
        pump = std::thread([this] {
            passOn(this->descriptor, writeEnd, &writeError);
            close(writeEnd);
        });
    }

    // Leaves the descriptor where a reader that read it all would: at its end.
    ~InputSource()
    {
        if (pump.joinable()) {
            close(readEnd);  // a reader that stopped early: the pump's writes fail and it ends
            pump.join();
        } else if (regular) {
            lseek(descriptor, 0, SEEK_END);
        }
    }
    InputSource(const InputSource&) = delete;
    InputSource& operator=(const InputSource&) = delete;

    // The name to read it by.
    const std::string& path() const { return name; }

private:
    int descriptor;
    bool regular = false;
    std::string name;
    int readEnd = -1;
    int writeEnd = -1;
    int writeError = 0;
    std::thread pump;
};

} // namespace

ModelPtr readInput(const std::string& in, unsigned int threads, bool strict)
{
    const unsigned int options = strict ? 0 : GLM_READ_LENIENT;
    const int descriptor = descriptorNamedBy(in, true);
    if (descriptor < 0) {
        ModelPtr model(glmReadOBJWith(in.c_str(), threads, options));
        checkLibrary();
        if (!model) failCommand(kExitFailure, "can't read \"" + escapeText(in, true) + "\"");
        return model;
    }
    // No library is looked for: the stream's name stands in /dev, no
    // directory of the model's, where a name like "zero" would find a device.
    InputSource source(descriptor, in);
    showPathAs(source.path(), in);
    ModelPtr model(glmReadOBJWith(source.path().c_str(), threads, options | glm_internal::kReadNoLibrary));
    checkLibrary();
    if (!model) failCommand(kExitFailure, "can't read \"" + escapeText(in, true) + "\"");
    if (model->mtllib) failCommand(kExitFailure, noDirectoryMessage(in));
    return model;
}

void writeObjToStream(GlmModel* model, int descriptor, const std::string& shown, unsigned int mode, unsigned int threads)
{
    const std::string name = nameOfDescriptor(descriptor);
    showPathAs(name, shown);
    // A failed write is told in the tool's words, with the system's reason,
    // or not at all when the reader went away.
    holdLibraryFailures(true);
    glmWriteOBJWithoutMTLParallel(model, name.c_str(), mode, threads);
    holdLibraryFailures(false);
    if (libraryFailed() && lastLibraryFailure().rfind("glmWriteOBJ() failed: can't write file", 0) == 0) {
        const int error = lastLibraryError();
        if (error == EPIPE || readerIsGone(descriptor)) endAsClosedPipe();
        failCommand(kExitFailure, "can't write \"" + escapeText(shown, true) + "\": " + std::strerror(error));
    }
    printHeldFailure();
    checkLibrary();
}
