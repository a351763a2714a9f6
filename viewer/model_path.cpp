// Where the viewer finds its dolphin model: the working directory first,
// then the data directory of the installation the executable belongs to.
#include <cstdio>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "viewer/viewer.h"

#ifndef VELMORA_DATA_FROM_BIN
#error "VELMORA_DATA_FROM_BIN: the data directory relative to the executable's, from the install layout"
#endif

namespace {

const char* const modelName = "dolphins.obj";

// The running executable's path as the kernel keeps it (absolute, links
// resolved); empty when it cannot be read.
std::string readExecutablePath()
{
    // A path longer than the first buffer comes back cut to its size: retry
    // with more room, up to a bound no real path reaches.
    for (std::size_t size = 256; size <= 65536; size *= 4) {
        std::vector<char> buffer(size);
        const ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (length <= 0) return "";
        if (static_cast<std::size_t>(length) < buffer.size()) return std::string(buffer.data(), length);
    }
    return "";
}

// dir (absolute, ending in "/") followed by relative, whose leading ".."
// steps climb out of dir; dir is free of links, so that is what the file
// system would do too.
std::string joinPath(std::string dir, const std::string& relative)
{
    std::size_t at = 0;
    while (at < relative.size()) {
        std::size_t end = relative.find('/', at);
        if (end == std::string::npos) end = relative.size();
        const std::string part = relative.substr(at, end - at);
        if (part == "..") {
            if (dir.size() > 1) dir.erase(dir.rfind('/', dir.size() - 2) + 1);
        } else if (!part.empty() && part != ".") {
            dir += part + "/";
        }
        at = end + 1;
    }
    return dir;
}

// Whether path names a regular file that opens for reading: a directory or
// an unreadable file of that name does not hold the model.
bool holdsModel(const std::string& path)
{
    struct stat info {};
    if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
    std::FILE* file = std::fopen(path.c_str(), "r");
    if (!file) return false;
    std::fclose(file);
    return true;
}

} // namespace

std::string installedDataDir()
{
    const std::string executable = readExecutablePath();
    const std::size_t slash = executable.rfind('/');
    if (executable.empty() || executable[0] != '/' || slash == std::string::npos) return "";
    return joinPath(executable.substr(0, slash + 1), VELMORA_DATA_FROM_BIN);
}

std::string chooseModelPath(const std::string& dataDir)
{
    if (holdsModel(modelName)) return modelName;
    if (!dataDir.empty() && holdsModel(dataDir + modelName)) return dataDir + modelName;
    return modelName;
}
