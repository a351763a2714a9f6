// Writes the benchmark inputs: deterministic OBJ files over the grid of
// grid.h.
//
//   bench_objgen full|positions small|large|SIDE OUTPUT
//
// "full" has v, vt and vn lines and quad faces in the vertex/texture/normal
// form; "positions" has v lines and triangle faces in the vertex form.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bench/grid.h"

namespace {

int usage()
{
    std::fprintf(stderr, "usage: bench_objgen full|positions small|large|SIDE OUTPUT\n");
    return 2;
}

void writeVertices(FILE* out, uint32_t side)
{
    float p[3];
    for (uint32_t j = 0; j < side; ++j)
        for (uint32_t i = 0; i < side; ++i) {
            grid::position(i, j, side, p);
            std::fprintf(out, "v %f %f %f\n", p[0], p[1], p[2]);
        }
}

void writeFull(FILE* out, uint32_t side)
{
    writeVertices(out, side);
    float t[2];
    for (uint32_t j = 0; j < side; ++j)
        for (uint32_t i = 0; i < side; ++i) {
            grid::texcoord(i, j, side, t);
            std::fprintf(out, "vt %f %f\n", t[0], t[1]);
        }
    float n[3];
    for (uint32_t j = 0; j < side; ++j)
        for (uint32_t i = 0; i < side; ++i) {
            grid::normal(i, j, side, n);
            std::fprintf(out, "vn %f %f %f\n", n[0], n[1], n[2]);
        }
    for (uint32_t j = 0; j + 1 < side; ++j)
        for (uint32_t i = 0; i + 1 < side; ++i) {
            const uint32_t a = grid::index(i, j, side), b = grid::index(i + 1, j, side);
            const uint32_t c = grid::index(i + 1, j + 1, side), d = grid::index(i, j + 1, side);
            std::fprintf(out, "f %u/%u/%u %u/%u/%u %u/%u/%u %u/%u/%u\n",
                         a, a, a, b, b, b, c, c, c, d, d, d);
        }
}

void writePositions(FILE* out, uint32_t side)
{
    writeVertices(out, side);
    for (uint32_t j = 0; j + 1 < side; ++j)
        for (uint32_t i = 0; i + 1 < side; ++i) {
            const uint32_t a = grid::index(i, j, side), b = grid::index(i + 1, j, side);
            const uint32_t c = grid::index(i + 1, j + 1, side), d = grid::index(i, j + 1, side);
            std::fprintf(out, "f %u %u %u\nf %u %u %u\n", a, b, c, a, c, d);
        }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 4) return usage();
    const bool full = std::strcmp(argv[1], "full") == 0;
    if (!full && std::strcmp(argv[1], "positions") != 0) return usage();

    uint32_t side;
    if (std::strcmp(argv[2], "small") == 0)      side = full ? grid::smallFullSide : grid::smallPositionsSide;
    else if (std::strcmp(argv[2], "large") == 0) side = full ? grid::fullSide : grid::positionsSide;
    else                                         side = static_cast<uint32_t>(std::strtoul(argv[2], nullptr, 10));
    if (side < 2 || side > 4000) return usage();

    FILE* out = std::fopen(argv[3], "w");
    if (!out) {
        std::perror(argv[3]);
        return 1;
    }
    std::vector<char> buffer(1 << 20);
    std::setvbuf(out, buffer.data(), _IOFBF, buffer.size());
    std::fprintf(out, "# Velmora benchmark surface, %s, %u by %u vertices\n", argv[1], side, side);
    if (full) writeFull(out, side);
    else      writePositions(out, side);
    if (std::fclose(out) != 0) {
        std::perror(argv[3]);
        return 1;
    }
    return 0;
}
