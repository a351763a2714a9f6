// Writes the benchmark inputs: deterministic OBJ files over the grid of
// grid.h.
//
//   bench_objgen full|positions small|large|SIDE OUTPUT
//   bench_objgen mtllib|usemtl small|large|COUNT OUTPUT
//
// "full" has v, vt and vn lines and quad faces in the vertex/texture/normal
// form; "positions" has v lines and triangle faces in the vertex form.
// The two others are shapes that make naive readers quadratic, each with a
// material library of COUNT materials beside OUTPUT (its name with ".mtl"
// for ".obj"): "mtllib" names that library on COUNT lines; "usemtl" names
// each of its materials once, last first, with a triangle after each.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/grid.h"

namespace {

int usage()
{
    std::fprintf(stderr, "usage: bench_objgen full|positions small|large|SIDE OUTPUT\n"
                         "       bench_objgen mtllib|usemtl small|large|COUNT OUTPUT\n");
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

// The vt and vn loops walk the grid in the same order as writeVertices, which lets one index stand
// for position, texture coordinate and normal in every face corner.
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
    // A cell needs a neighbour to the right and above, so the last row and column start none: side
    // 40 gives 39 * 39 = 1521 quads.
    for (uint32_t j = 0; j + 1 < side; ++j)
        for (uint32_t i = 0; i + 1 < side; ++i) {
            // Corners run counter-clockwise seen from +z, the side the normals point to. Cell (0,
            // 0) at side 40 is 1, 2, 42, 41.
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
            // Splits the cell along its a-c diagonal; both triangles keep the winding of the quad.
            std::fprintf(out, "f %u %u %u\nf %u %u %u\n", a, b, c, a, c, d);
        }
}

// The inputs of many materials: 400 of them small, 40,000 large.
constexpr uint32_t kSmallMaterials = 400;
constexpr uint32_t kLargeMaterials = 40000;

// False means the file could not be opened or its last buffered bytes not written; the caller then
// reports errno.
bool writeLibrary(const std::string& path, uint32_t count)
{
    FILE* out = std::fopen(path.c_str(), "w");
    if (!out) return false;
    // Only the names are unique. Values repeat with i: m123 gets Kd 0.23 0.571429 0.5 and Ns 123.
    for (uint32_t i = 0; i < count; ++i)
        std::fprintf(out, "newmtl m%u\nKd %f %f 0.5\nNs %u\n", i, (i % 100) / 100.0, (i % 7) / 7.0, i % 1000);
    return std::fclose(out) == 0;
}

int writeMaterialShape(const char* shape, const char* size, const char* output)
{
    const bool many = std::strcmp(shape, "mtllib") == 0;
    uint32_t count;
    if (std::strcmp(size, "small") == 0)      count = kSmallMaterials;
    else if (std::strcmp(size, "large") == 0) count = kLargeMaterials;
    else                                      count = static_cast<uint32_t>(std::strtoul(size, nullptr, 10));
    // strtoul gives 0 for text that is not a number, so such a size ends here too.
    if (count < 1 || count > 10000000) return usage();

    const std::string obj = output;
    const size_t dot = obj.rfind(".obj");
    // The last ".obj" must end the name: "a.obj.bak" is refused. This also keeps the library's
    // path distinct from the output's.
    if (dot == std::string::npos || dot + 4 != obj.size()) return usage();
    const std::string library = obj.substr(0, dot) + ".mtl";
    const size_t slash = library.rfind('/');
    // The library lies beside the OBJ file, so mtllib lines carry no directory: "out/x.obj" refers
    // to "x.mtl".
    const std::string name = slash == std::string::npos ? library : library.substr(slash + 1);
    if (!writeLibrary(library, count)) {
        std::perror(library.c_str());
        return 1;
    }

    FILE* out = std::fopen(output, "w");
    if (!out) {
        std::perror(output);
        return 1;
    }
    std::fprintf(out, "# Velmora benchmark, %s over %u materials\nv 0 0 0\nv 1 0 0\nv 0 1 0\n", shape, count);
    if (many) {
        // A reader that parses the library at each mention handles count * count materials,
        // 160,000 for the small size.
        for (uint32_t i = 0; i < count; ++i) std::fprintf(out, "mtllib %s\n", name.c_str());
        std::fprintf(out, "f 1 2 3\n");
    } else {
        std::fprintf(out, "mtllib %s\n", name.c_str());
        // The test comes before the decrement, so the unsigned i runs from count - 1 down to 0
        // without wrapping: m399 first and m0 last for 400.
        for (uint32_t i = count; i-- > 0;) std::fprintf(out, "usemtl m%u\nf 1 2 3\n", i);
    }
    if (std::fclose(out) != 0) {
        std::perror(output);
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 4) return usage();
    if (std::strcmp(argv[1], "mtllib") == 0 || std::strcmp(argv[1], "usemtl") == 0)
        return writeMaterialShape(argv[1], argv[2], argv[3]);
    const bool full = std::strcmp(argv[1], "full") == 0;
    if (!full && std::strcmp(argv[1], "positions") != 0) return usage();

    uint32_t side;
    if (std::strcmp(argv[2], "small") == 0)      side = full ? grid::smallFullSide : grid::smallPositionsSide;
    else if (std::strcmp(argv[2], "large") == 0) side = full ? grid::fullSide : grid::positionsSide;
    else                                         side = static_cast<uint32_t>(std::strtoul(argv[2], nullptr, 10));
    // Below 2 there is no cell, and grid::texcoord would divide by side - 1 = 0.
    if (side < 2 || side > 4000) return usage();

    FILE* out = std::fopen(argv[3], "w");
    if (!out) {
        std::perror(argv[3]);
        return 1;
    }
    // The stream uses this memory until fclose, so the buffer has to outlive it, and setvbuf has
    // to precede the first output.
    std::vector<char> buffer(1 << 20);
    std::setvbuf(out, buffer.data(), _IOFBF, buffer.size());
    std::fprintf(out, "# Velmora benchmark surface, %s, %u by %u vertices\n", argv[1], side, side);
    if (full) writeFull(out, side);
    else      writePositions(out, side);
    // Closing flushes up to the last mebibyte, so a full disk may show only here.
    if (std::fclose(out) != 0) {
        std::perror(argv[3]);
        return 1;
    }
    return 0;
}
