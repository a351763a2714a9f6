#include "support/picture.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <sstream>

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
    in.get(); // the single blank after maxval
    Picture picture;
    picture.width = width;
    picture.height = height;
    picture.rgb.resize(static_cast<std::size_t>(width) * height * 3);
    in.read(reinterpret_cast<char*>(picture.rgb.data()), static_cast<std::streamsize>(picture.rgb.size()));
    if (in.gcount() != static_cast<std::streamsize>(picture.rgb.size())) return {};
    return picture;
}

Blob measure(const Picture& picture, const std::function<bool(int x, int y)>& wanted)
{
    Blob blob;
    double sumX = 0, sumY = 0, sumXX = 0, sumYY = 0;
    for (int y = 0; y < picture.height; ++y) {
        for (int x = 0; x < picture.width; ++x) {
            if (!wanted(x, y)) continue;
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
            sumXX += static_cast<double>(x) * x;
            sumYY += static_cast<double>(y) * y;
        }
    }
    if (blob.count) {
        const double n = static_cast<double>(blob.count);
        blob.centreX = sumX / n;
        blob.centreY = sumY / n;
        blob.spreadX = std::sqrt(std::max(0.0, sumXX / n - blob.centreX * blob.centreX));
        blob.spreadY = std::sqrt(std::max(0.0, sumYY / n - blob.centreY * blob.centreY));
    }
    return blob;
}

Blob measure(const Picture& picture, std::initializer_list<Rgb> colours, int tolerance)
{
    return measure(picture, [&](int x, int y) {
        const Rgb p = picture.at(x, y);
        for (const Rgb& c : colours)
            if (std::abs(p.r - c.r) <= tolerance && std::abs(p.g - c.g) <= tolerance &&
                std::abs(p.b - c.b) <= tolerance)
                return true;
        return false;
    });
}

long differingPixels(const Picture& a, const Picture& b, const std::function<bool(int x, int y)>& counted)
{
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
    if (blob.count)
        text << " in x " << blob.minX << ".." << blob.maxX << ", y " << blob.minY << ".." << blob.maxY
             << ", centre (" << blob.centreX << ", " << blob.centreY << ")";
    return text.str();
}
