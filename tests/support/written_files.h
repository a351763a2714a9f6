// What a writer leaves in a fresh directory, to compare two writers' output
// byte for byte, warnings included.
#pragma once

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "glm/glm.h"
#include "support/files.h"
#include "support/recorded_failure.h"

struct WrittenFiles {
    std::string obj;       // model.obj
    std::string mtl;       // every other file, by name, or "(none)"
    std::string warnings;  // in order
};

// Every mode the writers tell apart, with and without WRITE_AS_READ.
inline const unsigned int kEveryWriteMode[] = {
    0, DRAW_FLAT, DRAW_SMOOTH, DRAW_TEXTURE, DRAW_SMOOTH | DRAW_TEXTURE, DRAW_FLAT | DRAW_TEXTURE, DRAW_MATERIAL,
    DRAW_FLAT | DRAW_SMOOTH | DRAW_TEXTURE | DRAW_COLOR | DRAW_MATERIAL,
    WRITE_AS_READ, WRITE_AS_READ | DRAW_FLAT, WRITE_AS_READ | DRAW_SMOOTH, WRITE_AS_READ | DRAW_TEXTURE,
    WRITE_AS_READ | DRAW_SMOOTH | DRAW_TEXTURE, WRITE_AS_READ | DRAW_FLAT | DRAW_TEXTURE, WRITE_AS_READ | DRAW_MATERIAL,
    WRITE_AS_READ | DRAW_FLAT | DRAW_SMOOTH | DRAW_TEXTURE | DRAW_COLOR | DRAW_MATERIAL,
};

// The names in directory, sorted.
inline std::vector<std::string> filesIn(const std::string& directory)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(directory)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

inline void recordWrittenWarning(const char* message, void* user)
{
    *static_cast<std::string*>(user) += message;
}

// Calls write with dir/NAME-N/model.obj, N counting up, and returns what it
// left there; a failure is kept among the warnings.
inline WrittenFiles writeFiles(const TempDir& dir, const std::string& name, const std::function<void(const char*)>& write)
{
    static unsigned int count = 0;
    const std::string folder = dir.path(name + "-" + std::to_string(++count));
    std::filesystem::create_directory(folder);
    WrittenFiles written;
    RecordedFailure failure;
    glmSetWarningHandler(recordWrittenWarning, &written.warnings);
    glmSetErrorHandler(recordFailure, &failure);
    write((folder + "/model.obj").c_str());
    glmSetErrorHandler(nullptr, nullptr);
    glmSetWarningHandler(nullptr, nullptr);
    if (failure.status != 0) written.warnings += "failed with " + std::to_string(failure.status) + ": " + failure.message;
    written.obj = readFile(folder + "/model.obj");
    for (const std::string& file : filesIn(folder)) {
        if (file != "model.obj") written.mtl += file + ":\n" + readFile(folder + "/" + file);
    }
    if (written.mtl.empty()) written.mtl = "(none)";
    std::filesystem::remove_all(folder);
    return written;
}

// The first byte where two texts part, for a message that shows the place.
inline std::string whereTheyPart(const std::string& a, const std::string& b)
{
    size_t at = 0;
    while (at < a.size() && at < b.size() && a[at] == b[at]) ++at;
    const size_t from = at < 40 ? 0 : at - 40;
    return "at byte " + std::to_string(at) + " of " + std::to_string(a.size()) + " and " + std::to_string(b.size()) +
           ": \"" + a.substr(from, 80) + "\" against \"" + b.substr(from, 80) + "\"";
}

inline void expectSameFiles(const WrittenFiles& written, const WrittenFiles& expected)
{
    EXPECT_TRUE(written.obj == expected.obj) << "the OBJ files part " << whereTheyPart(written.obj, expected.obj);
    EXPECT_EQ(written.mtl, expected.mtl);
    EXPECT_EQ(written.warnings, expected.warnings);
}
