// Screenshots as plain RGB pictures, and the robust measures the end-to-end
// tests judge them by: pixels of a colour, their bounding box and centre.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

struct Rgb {
    int r, g, b;
};

// Colours of the park as the window shows them: no lighting, so every pixel
// of a primitive carries its colour exactly (up to rounding).
namespace parkColour {
constexpr Rgb white{255, 255, 255};
constexpr Rgb red{255, 0, 0};
constexpr Rgb green{0, 255, 0};
constexpr Rgb blue{0, 0, 255};
constexpr Rgb magenta{255, 0, 255};
constexpr Rgb cyan{0, 255, 255};
constexpr Rgb lavender{153, 102, 179};
constexpr Rgb plate{179, 255, 128};   // ground plate (0.7, 1, 0.5)
constexpr Rgb dolphin{128, 128, 255}; // dolphin (0.5, 0.5, 1)
} // namespace parkColour

struct Picture {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgb; // row by row from the top, 3 bytes a pixel

    Rgb at(int x, int y) const;
};

// Parses a binary PPM ("P6", maxval 255); an empty picture when it is none.
Picture parsePpm(const std::string& bytes);

// A rectangle of pixels, both ends included.
struct Area {
    int x0, y0, x1, y1;
    bool contains(int x, int y) const { return x >= x0 && x <= x1 && y >= y0 && y <= y1; }
};

// The pixels that match, with their bounding box and centre of mass.
struct Blob {
    long count = 0;
    int minX = 0, minY = 0, maxX = -1, maxY = -1;
    double centreX = 0, centreY = 0;

    int width() const { return count ? maxX - minX + 1 : 0; }
    int height() const { return count ? maxY - minY + 1 : 0; }
};

// Pixels within tolerance (per channel) of one of the colours.
Blob measure(const Picture& picture, std::initializer_list<Rgb> colours, int tolerance = 4);
Blob measure(const Picture& picture, const std::function<bool(int x, int y)>& wanted);

// The largest cluster of pixels of the colours: matching pixels joined
// across gaps of less than about `cell` pixels, so the wire frame of one
// object stays one cluster while a separate object of the same colour
// does not join it.
Blob largestCluster(const Picture& picture, std::initializer_list<Rgb> colours, int cell = 8,
                    int tolerance = 4);

// Number of pixels whose colours differ between two pictures of one size,
// counting only those for which `counted` holds (all when it is empty).
long differingPixels(const Picture& a, const Picture& b,
                     const std::function<bool(int x, int y)>& counted = {});

// Human-readable summary of a blob for failure messages.
std::string describe(const Blob& blob);
