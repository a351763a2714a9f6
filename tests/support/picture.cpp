/*
 * Turns PPM bytes into a picture and reduces pictures to numbers a test can compare. Colour
 * matching feeds a general measuring pass that gathers count, bounding box and centre in one scan.
 * The cluster search works on a coarse grid first to choose a connected region, then measures the
 * matching pixels inside it. Pictures are compared byte for byte, without tolerance.
 */
#include "support/picture.h"

#include <cstdlib>
#include <sstream>

// The caller must keep x and y inside the picture; nothing is checked here. In a picture 4 wide,
// (1, 2) starts at byte (2 * 4 + 1) * 3 = 27.
Rgb Picture::at(int x, int y) const
{
    const std::size_t i = (static_cast<std::size_t>(y) * width + x) * 3;
    return {rgb[i], rgb[i + 1], rgb[i + 2]};
}

Picture parsePpm(const std::string& bytes)
{
    std::istringstream in(bytes);
    std::string magic;
    int width = 0, height = 0, maxval = 0;
    in >> magic >> width >> height >> maxval;
    if (!in || magic != "P6" || maxval != 255 || width <= 0 || height <= 0) return {};
    // Extraction stops in front of this blank; left unread, it would become the first red value
    // and shift every channel by one.
    in.get(); // the single blank after maxval
    Picture picture;
    picture.width = width;
    picture.height = height;
    picture.rgb.resize(static_cast<std::size_t>(width) * height * 3);
    in.read(reinterpret_cast<char*>(picture.rgb.data()), static_cast<std::streamsize>(picture.rgb.size()));
    // Too few pixel bytes make the picture empty; bytes after the last pixel are ignored.
    if (in.gcount() != static_cast<std::streamsize>(picture.rgb.size())) return {};
    return picture;
}

Blob measure(const Picture& picture, const std::function<bool(int x, int y)>& wanted)
{
    Blob blob;
    double sumX = 0, sumY = 0;
    for (int y = 0; y < picture.height; ++y) {
        for (int x = 0; x < picture.width; ++x) {
            if (!wanted(x, y)) continue;
            // The first match sets the box, because the default minimum of 0 would never rise to
            // the real one.
            if (blob.count == 0) {
                blob.minX = blob.maxX = x;
                blob.minY = blob.maxY = y;
            }
            ++blob.count;
            if (x < blob.minX) blob.minX = x;
            if (x > blob.maxX) blob.maxX = x;
            if (y < blob.minY) blob.minY = y;
            if (y > blob.maxY) blob.maxY = y;
            sumX += x;
            sumY += y;
        }
    }
    // Without a match the centre stays 0, avoiding a division by zero.
    if (blob.count) {
        const double n = static_cast<double>(blob.count);
        blob.centreX = sumX / n;
        blob.centreY = sumY / n;
    }
    return blob;
}

namespace {

bool matches(const Picture& picture, int x, int y, std::initializer_list<Rgb> colours, int tolerance)
{
    const Rgb p = picture.at(x, y);
    for (const Rgb& c : colours)
        if (std::abs(p.r - c.r) <= tolerance && std::abs(p.g - c.g) <= tolerance &&
            std::abs(p.b - c.b) <= tolerance)
            return true;
    return false;
}

} // namespace

Blob measure(const Picture& picture, std::initializer_list<Rgb> colours, int tolerance)
{
    return measure(picture, [&](int x, int y) { return matches(picture, x, y, colours, tolerance); });
}

Blob largestCluster(const Picture& picture, std::initializer_list<Rgb> colours, int cell, int tolerance)
{
    // Cells holding matching pixels, joined with their eight neighbours.
    const int columns = (picture.width + cell - 1) / cell;
    // Rounds up so that a partial cell at the edge is kept: 20 pixels in cells of 8 give (20 + 7)
    // / 8 = 3.
    const int rows = (picture.height + cell - 1) / cell;
    std::vector<long> pixels(static_cast<std::size_t>(columns) * rows, 0);
    for (int y = 0; y < picture.height; ++y)
        for (int x = 0; x < picture.width; ++x)
            if (matches(picture, x, y, colours, tolerance)) ++pixels[(y / cell) * columns + x / cell];

    // -1 marks a cell not yet reached. A cluster's label is the index of its first cell, so no two
    // clusters share one.
    std::vector<int> label(pixels.size(), -1);
    int best = -1;
    long bestCount = 0;
    for (std::size_t start = 0; start < pixels.size(); ++start) {
        if (!pixels[start] || label[start] >= 0) continue;
        const int id = static_cast<int>(start);
        long count = 0;
        std::vector<std::size_t> todo{start};
        // Cells are labelled when queued, not when taken out, so each enters the list once and its
        // pixels are counted once.
        label[start] = id;
        while (!todo.empty()) {
            const std::size_t at = todo.back();
            todo.pop_back();
            count += pixels[at];
            const int cx = static_cast<int>(at % columns), cy = static_cast<int>(at / columns);
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    const int nx = cx + dx, ny = cy + dy;
                    // Without the column check, a step off the right edge would land in the next
                    // row's first cell.
                    if (nx < 0 || ny < 0 || nx >= columns || ny >= rows) continue;
                    const std::size_t next = static_cast<std::size_t>(ny) * columns + nx;
                    if (pixels[next] && label[next] < 0) {
                        label[next] = id;
                        todo.push_back(next);
                    }
                }
        }
        // Strictly greater, so of equal clusters the one met first, row by row, wins.
        if (count > bestCount) {
            bestCount = count;
            best = id;
        }
    }
    // Measures pixels again, since cells would give a box too coarse. With no match best stays -1
    // and the blob is empty.
    return measure(picture, [&](int x, int y) {
        return best >= 0 && label[(y / cell) * columns + x / cell] == best &&
               matches(picture, x, y, colours, tolerance);
    });
}

long differingPixels(const Picture& a, const Picture& b, const std::function<bool(int x, int y)>& counted)
{
    // Pictures of different sizes can't be paired up, so the whole area of a is returned, whatever
    // counted would exclude.
    if (a.width != b.width || a.height != b.height) return static_cast<long>(a.width) * a.height;
    long differing = 0;
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x) {
            if (counted && !counted(x, y)) continue;
            const std::size_t i = (static_cast<std::size_t>(y) * a.width + x) * 3;
            if (a.rgb[i] != b.rgb[i] || a.rgb[i + 1] != b.rgb[i + 1] || a.rgb[i + 2] != b.rgb[i + 2])
                ++differing;
        }
    return differing;
}

std::string describe(const Blob& blob)
{
    std::ostringstream text;
    text << blob.count << " pixels";
    // An empty blob has no meaningful box or centre, so only "0 pixels" is printed.
    if (blob.count)
        text << " in x " << blob.minX << ".." << blob.maxX << ", y " << blob.minY << ".." << blob.maxY
             << ", centre (" << blob.centreX << ", " << blob.centreY << ")";
    return text.str();
}
