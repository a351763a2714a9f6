#include "standard_streams.h"

#include <cassert>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "output_file.h"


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
        if (!*writeError) *writeError = writeAll(to, buffer.data(), static_cast<size_t>(got));
    }
}

// N of a text that is a decimal number and nothing else, or -1.
int descriptorNumber(const std::string& text)
{
    if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos) return -1;
    return std::atoi(text.c_str());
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
        keepOnSignal(entries[i]);
    }
    rmdir(root.c_str());
    keepOnSignal(root);
}

std::string PrivateDirectory::path(const std::string& name)
{
    if (root.empty()) {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/velmora-obj-XXXXXX";
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back('\0');
        if (!mkdtemp(buffer.data()))
            fail(kExitFailure, "can't make a private directory \"" + escapeText(pattern, true) + "\": " + std::strerror(errno));
        root = buffer.data();
        removeOnSignal(root);
        // Whatever the library says about a file in here names the file alone.
        showPathAs(root + "/", "");
    }
    const std::string full = root + "/" + name;
    assert(used < 2);
    entries[used++] = full;
    removeOnSignal(full);
    return full;
}

int descriptorNamedBy(const std::string& path, bool input)
{
    if (path == "-") return input ? STDIN_FILENO : STDOUT_FILENO;
    if (path == "/dev/stdin") return STDIN_FILENO;
    if (path == "/dev/stdout") return STDOUT_FILENO;
    if (path == "/dev/stderr") return STDERR_FILENO;
    for (const char* prefix : {"/dev/fd/", "/proc/self/fd/"}) {
        const size_t length = std::strlen(prefix);
        if (path.compare(0, length, prefix) == 0) return descriptorNumber(path.substr(length));
    }
    return -1;
}

ModelPtr readInput(const std::string& in, PrivateDirectory& directory, unsigned int threads)
{
    const int descriptor = descriptorNamedBy(in, true);
    std::string path = in;
    if (descriptor >= 0) {
        path = directory.path("input");
        const std::string target = "/dev/fd/" + std::to_string(descriptor);
        if (symlink(target.c_str(), path.c_str()) != 0)
            fail(kExitFailure, "can't name \"" + escapeText(in, true) + "\" for reading: " + std::strerror(errno));
        showPathAs(path, in);
    }
    // The library's lookup in the private directory fails for a reason of
    // ours, not the user's: its message is kept back.
    holdLibraryFailures(descriptor >= 0);
    ModelPtr model(glmReadOBJParallel(path.c_str(), threads));
    holdLibraryFailures(false);
    // A library found by climbing out of the private directory would be
    // some file of the machine's: refused as one that is not found.
    const bool namesLibrary = descriptor >= 0 && (model ? model->mtllib != nullptr
                                                        : lastLibraryFailure().rfind("glmReadMTL()", 0) == 0);
    if (!model) {
        if (namesLibrary) std::fprintf(stderr, "velmora-obj: %s\n", noDirectoryMessage(in).c_str());
        else printHeldFailure();
        checkLibrary();
        fail(kExitFailure, "can't read \"" + escapeText(in, true) + "\"");
    }
    if (namesLibrary) fail(kExitFailure, noDirectoryMessage(in));
    return model;
}

StandardOutputPump::StandardOutputPump(PrivateDirectory& directory, int target, const std::string& shown)
    : fifo(directory.path("output")), descriptor(target)
{
    if (mkfifo(fifo.c_str(), 0600) != 0)
        fail(kExitFailure, "can't pass the OBJ to \"" + escapeText(shown, true) + "\": " + std::strerror(errno));
    // Opening for reading without blocking needs no writer yet; our own
    // writer then keeps the FIFO from reading as ended until we close it.
    readEnd = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (readEnd >= 0) keepOpen = open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
    if (readEnd < 0 || keepOpen < 0 || fcntl(readEnd, F_SETFL, 0) != 0) {
        const int error = errno;
        if (readEnd >= 0) close(readEnd);
        if (keepOpen >= 0) close(keepOpen);
        fail(kExitFailure, "can't pass the OBJ to \"" + escapeText(shown, true) + "\": " + std::strerror(error));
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
