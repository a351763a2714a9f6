// Sets the reader's number parser beside fast_float's from_chars on the
// shapes numbers take in OBJ files, for exactness and speed, and prints one
// line of key=value fields per shape and parser:
//
//   bench_numbers [COUNT [ROUNDS]]
//
// COUNT numbers of each shape (default 1,000,000) are parsed ROUNDS times
// (default 11) by each parser in turn, A B A B, from one buffer of text as a
// v line holds them, three to a line. "glm" is parseFloat as the reader calls it; "fast_float"
// reads every number through fast_float::from_chars. Every value is checked
// bit for bit against strtof in the C locale, which rounds correctly, and
// every end against parseFloat's: "wrong" counts the numbers that differ.
#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <fast_float/fast_float.h>

#include "glm/text.h"

namespace {

// fast_float reads no plus sign; the reader takes one, but not before a
// minus.
const char* parseFastFloat(const char* p, const char* end, float& value)
{
    if (p < end && *p == '+' && ++p < end && *p == '-') return nullptr;
    const fast_float::from_chars_result result = fast_float::from_chars(p, end, value);
    return result.ec == std::errc() ? result.ptr : nullptr;
}

const char* parseGlm(const char* p, const char* end, float& value) { return glm_detail::parseFloat(p, end, value); }

struct Shape {
    const char* name;
    std::string (*make)(std::mt19937_64& random);
};

double uniform(std::mt19937_64& random, double low, double high)
{
    return std::uniform_real_distribution<double>(low, high)(random);
}

std::string printed(const char* format, double value)
{
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

std::string digits(std::mt19937_64& random, int count)
{
    std::string text;
    for (int i = 0; i < count; ++i) text += static_cast<char>('0' + random() % 10);
    return text;
}

const Shape kShapes[] = {
    // What "%f" writes: the benchmarks' inputs and most exported models.
    {"short-f", [](std::mt19937_64& r) { return printed("%f", uniform(r, -100, 100)); }},
    {"short-3", [](std::mt19937_64& r) { return printed("%.3f", uniform(r, -10, 10)); }},
    {"integers", [](std::mt19937_64& r) { return std::to_string(static_cast<int>(r() % 2001) - 1000); }},
    // Eight decimals, the most a plain decimal read inline takes.
    {"decimals-8", [](std::mt19937_64& r) { return printed("%.8f", uniform(r, -1000, 1000)); }},
    // Nine or fifteen decimals.
    {"long", [](std::mt19937_64& r) {
         return printed(r() % 2 ? "%.9f" : "%.15f", uniform(r, -1000, 1000));
     }},
    {"exponents", [](std::mt19937_64& r) {
         return printed(r() % 2 ? "%e" : "%.9g", std::ldexp(uniform(r, -1, 1), static_cast<int>(r() % 100) - 50));
     }},
    {"signs", [](std::mt19937_64& r) {
         static const char* const kSigns[] = {"+", "-", "+0.", "-0."};
         return kSigns[r() % 4] + digits(r, 1 + static_cast<int>(r() % 6));
     }},
    {"huge", [](std::mt19937_64& r) {
         return (r() % 2 ? "-" : "") + digits(r, 1) + "." + digits(r, 7) + "e" + std::to_string(36 + r() % 400);
     }},
    {"tiny", [](std::mt19937_64& r) {
         return (r() % 2 ? "-" : "") + digits(r, 1) + "." + digits(r, 7) + "e-" + std::to_string(36 + r() % 400);
     }},
    {"many-digits", [](std::mt19937_64& r) {
         const int count = 18 + static_cast<int>(r() % 30);
         const int point = static_cast<int>(r() % count);
         const std::string all = digits(r, count);
         return all.substr(0, point) + "." + all.substr(point);
     }},
};

using Parse = const char* (*)(const char*, const char*, float&);

// Parses every number of text, as a v line's numbers after their blanks.
double parseAll(Parse parse, const std::string& text, std::vector<float>& values, std::vector<const char*>& ends)
{
    const auto start = std::chrono::steady_clock::now();
    const char* p = text.data();
    const char* const end = p + text.size();
    for (size_t i = 0; i < values.size(); ++i) {
        const char* after = parse(p, end, values[i]);
        ends[i] = after;
        if (after) p = after;
        while (p < end && *p != ' ' && *p != '\n') ++p;  // past a number left unread
        while (p < end && (*p == ' ' || *p == '\n')) ++p;
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> list)
{
    std::sort(list.begin(), list.end());
    return list[list.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    const size_t count = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1000000;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 11;
    if (count == 0 || rounds < 1 || argc > 3) {
        std::fprintf(stderr, "usage: bench_numbers [COUNT [ROUNDS]]\n");
        return 2;
    }
    int status = 0;
    for (const Shape& shape : kShapes) {
        std::mt19937_64 random(42);
        std::vector<std::string> numbers(count);
        std::string text;
        for (size_t i = 0; i < count; ++i) {
            numbers[i] = shape.make(random);
            text += numbers[i];
            text += i % 3 == 2 ? '\n' : ' ';
        }
        text += std::string(16, ' ');  // as a window's text ends: room past the last number

        const Parse parsers[] = {parseGlm, parseFastFloat};
        const char* const names[] = {"glm", "fast_float"};
        std::vector<float> values[2] = {std::vector<float>(count), std::vector<float>(count)};
        std::vector<const char*> ends[2] = {std::vector<const char*>(count), std::vector<const char*>(count)};
        std::vector<double> seconds[2];
        for (int round = 0; round < rounds; ++round)
            for (int k = 0; k < 2; ++k) {
                const int which = round % 2 ? 1 - k : k;
                seconds[which].push_back(parseAll(parsers[which], text, values[which], ends[which]));
            }

        for (int which = 0; which < 2; ++which) {
            size_t wrong = 0;
            for (size_t i = 0; i < count; ++i) {
                const float expected = std::strtof(numbers[i].c_str(), nullptr);
                const bool same = std::memcmp(&expected, &values[which][i], sizeof expected) == 0 ||
                                  (std::isnan(expected) && std::isnan(values[which][i]));
                if (!same || ends[which][i] != ends[0][i]) {
                    if (wrong++ < 3)
                        std::fprintf(stderr, "%s: %s reads \"%s\" as %.9g, strtof as %.9g\n", names[which], shape.name,
                                     numbers[i].c_str(), static_cast<double>(values[which][i]), static_cast<double>(expected));
                }
            }
            if (wrong) status = 1;
            std::printf("shape=%s parser=%s numbers=%zu bytes=%zu first_seconds=%.6f median_seconds=%.6f "
                        "fastest_seconds=%.6f ns_per_number=%.2f wrong=%zu\n",
                        shape.name, names[which], count, text.size(), seconds[which].front(), median(seconds[which]),
                        *std::min_element(seconds[which].begin(), seconds[which].end()),
                        median(seconds[which]) * 1e9 / static_cast<double>(count), wrong);
        }
    }
    return status;
}
