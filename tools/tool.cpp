#include "tool.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

namespace {

struct Warning {
    std::string text;
    unsigned long count;
};

std::vector<Warning> warnings;
bool quiet = false;

bool libraryFailed = false;
int libraryStatus = kExitFailure;
std::string libraryMessage;

// Private paths the library was given, and what the user knows them as.
std::vector<std::pair<std::string, std::string>> shownPaths;

std::string showPaths(std::string text)
{
    for (const auto& [path, shown] : shownPaths) {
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

void takeFailure(int status, const char* message, void*)
{
    libraryMessage = tidyMessage(message);
    std::fprintf(stderr, "velmora-obj: %s\n", libraryMessage.c_str());
    libraryStatus = status ? status : kExitFailure;
    libraryFailed = true;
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
    for (Warning& warning : warnings) {
        if (warning.text == message) {
            warning.count++;
            return;
        }
    }
    warnings.push_back({message, 1});
}

void printWarnings()
{
    for (const Warning& warning : warnings) {
        // A warning may quote a name from the file.
        const std::string text = escapeText(warning.text, false);
        if (warning.count > 1) std::fprintf(stderr, "velmora-obj: %s (%lu times)\n", text.c_str(), warning.count);
        else std::fprintf(stderr, "velmora-obj: %s\n", text.c_str());
    }
    warnings.clear();
}

void silenceWarnings()
{
    quiet = true;
    warnings.clear();
}

void takeLibraryReports()
{
    glmSetErrorHandler(takeFailure, nullptr);
    glmSetWarningHandler(takeWarning, nullptr);
}

void checkLibrary()
{
    if (!libraryFailed) return;
    libraryFailed = false;
    throw Failure{libraryStatus};
}

const std::string& lastLibraryFailure()
{
    return libraryMessage;
}

void showPathAs(const std::string& path, const std::string& shown)
{
    // Longest first: a file's own name before that of its directory.
    auto at = shownPaths.begin();
    while (at != shownPaths.end() && at->first.size() >= path.size()) ++at;
    shownPaths.insert(at, {path, shown});
}

std::string escapeText(const std::string& text, bool quoted)
{
    std::string safe;
    safe.reserve(text.size());
    for (const char c : text) {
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
        const float* vertex = model->vertices + 3 * size_t(i);
        for (int axis = 0; axis < 3; ++axis) {
            const float value = vertex[axis];
            if (std::isnan(value)) continue;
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

bool readNothing(const GlmModel* model)
{
    return model->nverts == 0 && model->ntris == 0;
}

std::string nothingReadMessage(const std::string& shownName)
{
    return shownName + ": nothing was read (no vertex, no face): it may not be OBJ text (empty, UTF-16 or binary)";
}
