#include "standard_streams.h"

#include <cassert>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>


#include "glm/files.h"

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

} // namespace

PrivateDirectory::~PrivateDirectory()
{
    if (root.empty()) return;
    for (int i = 0; i < used; ++i) {
        unlink(entries[i].c_str());
        glm_detail::keepOnSignal(entries[i]);
    }
    rmdir(root.c_str());
    glm_detail::keepOnSignal(root);
}

std::string PrivateDirectory::path(const std::string& name)
{
    if (root.empty()) {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/velmora-obj-XXXXXX";
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back('\0');
        if (!mkdtemp(buffer.data()))
            failCommand(kExitFailure, "can't make a private directory \"" + escapeText(pattern, true) + "\": " + std::strerror(errno));
        root = buffer.data();
        glm_detail::removeOnSignal(root);
        // Whatever the library says about a file in here names the file alone.
        showPathAs(root + "/", "");
    }
    const std::string full = root + "/" + name;
    assert(used < 2);
    entries[used++] = full;
    glm_detail::removeOnSignal(full);
    return full;
}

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
            name = "/dev/fd/" + std::to_string(descriptor);
            return;
        }
        int ends[2];
        if (pipe2(ends, O_CLOEXEC) != 0)
            failCommand(kExitFailure, "can't read \"" + escapeText(shown, true) + "\": " + std::strerror(errno));
        readEnd = ends[0];
        writeEnd = ends[1];
        name = "/dev/fd/" + std::to_string(readEnd);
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

ModelPtr readInput(const std::string& in, PrivateDirectory& directory, unsigned int threads)
{
    const int descriptor = descriptorNamedBy(in, true);
    std::string path = in;
    std::unique_ptr<InputSource> source;
    if (descriptor >= 0) {
        source = std::make_unique<InputSource>(descriptor, in);
        path = directory.path("input");
        if (symlink(source->path().c_str(), path.c_str()) != 0)
            failCommand(kExitFailure, "can't name \"" + escapeText(in, true) + "\" for reading: " + std::strerror(errno));
        showPathAs(path, in);
    }
    // The library's lookup in the private directory fails for a reason of
    // ours, not the user's: its message is kept back.
    holdLibraryFailures(descriptor >= 0);
    ModelPtr model(glmReadOBJParallel(path.c_str(), threads));
    source.reset();
    holdLibraryFailures(false);
    // A library found by climbing out of the private directory would be
    // some file of the machine's: refused as one that is not found.
    const bool namesLibrary = descriptor >= 0 && (model ? model->mtllib != nullptr
                                                        : lastLibraryFailure().rfind("glmReadMTL()", 0) == 0);
    if (!model) {
        if (namesLibrary) std::fprintf(stderr, "velmora-obj: %s\n", noDirectoryMessage(in).c_str());
        else printHeldFailure();
        checkLibrary();
        failCommand(kExitFailure, "can't read \"" + escapeText(in, true) + "\"");
    }
    if (namesLibrary) failCommand(kExitFailure, noDirectoryMessage(in));
    return model;
}

StandardOutputPump::StandardOutputPump(PrivateDirectory& directory, int target, const std::string& shown)
    : fifo(directory.path("output")), descriptor(target)
{
    if (mkfifo(fifo.c_str(), 0600) != 0)
        failCommand(kExitFailure, "can't pass the OBJ to \"" + escapeText(shown, true) + "\": " + std::strerror(errno));
    // Opening for reading without blocking needs no writer yet; our own
    // writer then keeps the FIFO from reading as ended until we close it.
    readEnd = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (readEnd >= 0) keepOpen = open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
    if (readEnd < 0 || keepOpen < 0 || fcntl(readEnd, F_SETFL, 0) != 0) {
        const int error = errno;
        if (readEnd >= 0) close(readEnd);
        if (keepOpen >= 0) close(keepOpen);
        failCommand(kExitFailure, "can't pass the OBJ to \"" + escapeText(shown, true) + "\": " + std::strerror(error));
    }
    showPathAs(fifo, shown);
    pump = std::thread(passOn, readEnd, descriptor, &writeError);
}

StandardOutputPump::~StandardOutputPump()
{
    finish();
}

int StandardOutputPump::finish()
{
    if (!pump.joinable()) return writeError;
    close(keepOpen);
    pump.join();
    close(readEnd);
    return writeError;
}
