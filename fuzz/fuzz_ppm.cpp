// PPM reader: NULL (with width and height untouched) or a buffer of exactly
// width * height * 3 readable bytes, zero where the file had no data.
#include <cstdlib>

#include "fuzz/harness.h"

namespace {
volatile unsigned sink; // keeps the reads of every sampled byte
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    {
        fuzz::Scratch scratch;
        const std::string path = scratch.write("image.ppm", data, size);
        int width = -7, height = -9;
        unsigned char* pixels = glmLoadPPM(path.c_str(), &width, &height);
        if (!pixels) {
            if (width != -7 || height != -9) fuzz::violation("failure wrote width %d, height %d", width, height);
        } else {
            if (width <= 0 || height <= 0) fuzz::violation("accepted a %d x %d image", width, height);
            const size_t bytes = size_t(width) * size_t(height) * 3;
            // Every byte is read (ASan sees an overrun); a huge, mostly empty
            // image is sampled at its start, where the data ends, and its end.
            const size_t window = 1 << 16;
            unsigned sum = 0;
            auto look = [&](size_t from, size_t to) {
                for (size_t i = from; i < to && i < bytes; ++i) {
                    sum += pixels[i];
                    // Byte i comes from at least i bytes into the file.
                    if (i >= size && pixels[i] != 0) fuzz::violation("byte %zu past the data is %u", i, pixels[i]);
                }
            };
            if (bytes <= 4 * window) {
                look(0, bytes);
            } else {
                look(0, window);
                look(size > window ? size - window : 0, size + window);
                look(bytes - window, bytes);
            }
            sink = sum;
            std::free(pixels);
        }
    }
    fuzz::checkNoOpenFiles();
    return 0;
}
