// Raw PPM ("P6") images. See glm.h for the interface.

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <unistd.h>

#include "glm/internal.h"

using namespace glm_detail;

namespace {

// Larger images are refused before anything is allocated.
constexpr unsigned long long kMaxImageBytes = 1ull << 32; // 4 GiB

// Header numbers beyond this are saturated: they are refused anyway.
constexpr long long kHugeNumber = 1000000000000ll;

struct CloseFile {
    void operator()(FILE* file) const { std::fclose(file); }
};

bool isHeaderBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool isHeaderDigit(char c) { return c >= '0' && c <= '9'; }

// Reads up to wanted decimal integers from line as "%d %d %d" would, but
// saturated instead of wrapped; returns how many it read.
int readHeaderNumbers(const char* line, long long* numbers, int wanted)
{
    int found = 0;
    while (found < wanted) {
        while (isHeaderBlank(*line)) ++line;
        const bool negative = *line == '-';
        if (*line == '-' || *line == '+') ++line;
        if (!isHeaderDigit(*line)) break;
        long long value = 0;
        for (; isHeaderDigit(*line); ++line) value = std::min(value * 10 + (*line - '0'), kHugeNumber);
        numbers[found++] = negative ? -value : value;
    }
    return found;
}

} // namespace

unsigned char* glmLoadPPM(const char* filename, int* width, int* height)
{
    const std::unique_ptr<FILE, CloseFile> file(std::fopen(filename, "rb"));
    if (!file) {
        warn(stderr, "%s: %s\n", filename, std::strerror(errno));
        return nullptr;
    }
    // Lines are read in pieces of at most 69 characters; the rest of a longer
    // line is a header line of its own.
    char line[70];
    if (!std::fgets(line, sizeof line, file.get()) || std::strncmp(line, "P6", 2) != 0) {
        warn(stderr, "%s: Not a raw PPM file\n", filename);
        return nullptr;
    }
    long long numbers[3]; // width, height, maximum value (read, not used)
    for (int found = 0; found < 3;) {
        if (!std::fgets(line, sizeof line, file.get())) {
            warn(stderr, "%s: PPM header ends before width, height and maximum value\n", filename);
            return nullptr;
        }
        if (line[0] != '#') found += readHeaderNumbers(line, numbers + found, 3 - found);
    }
    const long long columns = numbers[0], rows = numbers[1];
    if (columns <= 0 || rows <= 0) {
        warn(stderr, "%s: PPM width and height must be positive\n", filename);
        return nullptr;
    }
    if (static_cast<unsigned long long>(columns) > kMaxImageBytes / 3 / static_cast<unsigned long long>(rows)) {
        warn(stderr, "%s: PPM image larger than 4 GiB\n", filename);
        return nullptr;
    }
    const size_t bytes = static_cast<size_t>(columns) * static_cast<size_t>(rows) * 3;
    // Zero-filled: what a short file leaves unread stays black.
    unsigned char* pixels = static_cast<unsigned char*>(std::calloc(bytes, 1));
    if (!pixels) {
        warn(stderr, "%s: out of memory for the PPM image\n", filename);
        return nullptr;
    }
    static_cast<void>(std::fread(pixels, 1, bytes, file.get()));
    *width = static_cast<int>(columns);
    *height = static_cast<int>(rows);
    return pixels;
}
