// Welding: merging vectors that lie within epsilon of one another. See glm.h for the interface.

// Assertions guard the library's preconditions in every build type.
#undef NDEBUG
#include <cassert>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <unistd.h>

#include "glm/internal.h"

using namespace glm_detail;

namespace {

// Welding takes two passes. The first finds, for each vector, the first
// vector of the same bits: a later copy joins whatever its first copy joined,
// since every representative made between the two is numbered higher, so
// only first copies need the search. Models whose triangles hold their own
// copies of shared corners leave few of them. The second pass searches a
// grid for those alone, sized to their number. Nothing is written to the
// result before the last allocation, so a failure leaves the vectors as
// they were.

// A full avalanche: cell coordinates are whole numbers, whose doubles differ
// only in their top bits, and a model's coordinates mostly share theirs.
uint64_t mixBits(uint64_t bits)
{
    bits ^= bits >> 33;
    bits *= 0xff51afd7ed558ccdu;
    bits ^= bits >> 33;
    bits *= 0xc4ceb9fe1a85ec53u;
    bits ^= bits >> 33;
    return bits;
}

uint32_t tagOf(uint64_t hash) { return static_cast<uint32_t>(hash >> 32); }

// An infinite or not-a-number component matches nothing.
bool isFiniteVector(const float* vector)
{
    return std::isfinite(vector[0]) && std::isfinite(vector[1]) && std::isfinite(vector[2]);
}

// ---- Copies -----------------------------------------------------------------

// Open addressing over the finite first copies met so far, at most three
// quarters full. A probe starts at the top bits of the tag, so the table
// doubles by walking its slots in order, without reading a vector.
struct CopySlot {
    uint32_t first; // the first vector of these bits; 0: empty
    uint32_t tag;   // high bits of their hash: most other vectors are skipped unread
};

struct CopyTable {
    int bits; // 2^bits slots, 6 to 32
    Owned<CopySlot[]> slots;
};

// How many vectors ahead markCopies fetches their slots.
constexpr uint32_t kCopiesAhead = 16;

uint64_t hashBits(const float* vector)
{
    uint64_t xy;
    uint32_t z;
    std::memcpy(&xy, vector, sizeof xy);
    std::memcpy(&z, vector + 2, sizeof z);
    return mixBits(xy ^ (uint64_t(z) * 0x9e3779b97f4a7c15u));
}

// The bits, not the values: -0 is not 0 here, and not-a-number is itself.
bool isSameBits(const float* a, const float* b)
{
    uint32_t bitsA[3];
    uint32_t bitsB[3];
    std::memcpy(bitsA, a, sizeof bitsA);
    std::memcpy(bitsB, b, sizeof bitsB);
    return bitsA[0] == bitsB[0] && bitsA[1] == bitsB[1] && bitsA[2] == bitsB[2];
}

CopyTable makeCopyTable(int bits)
{
    return {bits, Owned<CopySlot[]>(allocateArray<CopySlot>(size_t(1) << bits, "glmMergeVectors"))};
}

uint64_t homeOf(const CopyTable& table, uint32_t tag) { return tag >> (32 - table.bits); }

uint64_t nextSlot(const CopyTable& table, uint64_t at) { return (at + 1) & ((uint64_t(1) << table.bits) - 1); }

// The slot holding the first copy of vector's bits, or the empty slot where
// the search for it ends.
uint64_t findCopy(const CopyTable& table, const float* vectors, const float* vector, uint32_t tag)
{
    for (uint64_t at = homeOf(table, tag);; at = nextSlot(table, at)) {
        const CopySlot slot = table.slots[at];
        if (slot.first == 0 || (slot.tag == tag && isSameBits(vectors + 3 * size_t(slot.first), vector)))
            return at;
    }
}

// Twice the slots. Taken in slot order, the entries go to nearly ascending
// slots of the new table.
void growCopyTable(CopyTable& table)
{
    CopyTable grown = makeCopyTable(table.bits + 1);
    for (uint64_t from = 0; from < uint64_t(1) << table.bits; ++from) {
        const CopySlot slot = table.slots[from];
        if (slot.first == 0) continue;
        uint64_t at = homeOf(grown, slot.tag);
        while (grown.slots[at].first != 0) at = nextSlot(grown, at);
        grown.slots[at] = slot;
    }
    table = std::move(grown);
}

// Writes to firstOf[i] the first of vectors 1 ... count with the bits of
// vector i (i itself for a first copy) and returns the number of finite
// first copies. A vector with an infinite or not-a-number component does
// not even match its own copy, so it is always a first copy.
uint32_t markCopies(const float* vectors, uint32_t count, uint32_t* firstOf)
{
    // Room for three sixteenths of the vectors to differ before the table grows.
    int bits = 6;
    while ((uint64_t(1) << bits) < count / 4) ++bits;
    CopyTable table = makeCopyTable(bits);
    uint32_t finite = 0;
    // The slots of the next vectors are fetched while this one is placed:
    // in a large table nearly every probe would wait for memory otherwise.
    uint32_t ahead[kCopiesAhead]; // tags, by vector modulo kCopiesAhead
    for (uint32_t i = 1; i <= count && i <= kCopiesAhead; ++i)
        ahead[i % kCopiesAhead] = tagOf(hashBits(vectors + 3 * size_t(i)));
    for (uint32_t i = 1; i <= count; ++i) {
        const float* vector = vectors + 3 * size_t(i);
        const uint32_t tag = ahead[i % kCopiesAhead];
        if (count - i >= kCopiesAhead) {
            const uint32_t next = tagOf(hashBits(vectors + 3 * (size_t(i) + kCopiesAhead)));
            __builtin_prefetch(&table.slots[homeOf(table, next)]);
            ahead[i % kCopiesAhead] = next;
        }
        firstOf[i] = i;
        if (!isFiniteVector(vector)) continue;
        CopySlot& slot = table.slots[findCopy(table, vectors, vector, tag)];
        if (slot.first != 0) {
            firstOf[i] = slot.first;
            continue;
        }
        slot = {i, tag};
        // Never full: there are fewer vectors than 2^32 slots.
        if (4 * uint64_t(++finite) > 3 * (uint64_t(1) << table.bits) && table.bits < 32) growCopyTable(table);
    }
    return finite;
}

// ---- Grid search ------------------------------------------------------------

// A hash grid over the representatives found so far. Cells are h wide on
// each axis, h a power of two of at least 4 * epsilon, so x / h is exact and
// a match lies less than epsilon / h (a quarter cell at most) away: in the
// vector's own cell and, on each axis where the vector lies that close to a
// border, in the cell beyond it. Mostly one or two cells to search; wider
// cells would hold too many representatives where vertices lie close.
// Cells that hold a representative take a slot each (open addressing, at
// most three quarters full); a slot heads the list of its cell's
// representatives.
struct CellSlot {
    uint32_t newest; // its newest representative; 0: empty
    uint32_t tag;    // high bits of the cell's hash: other cells are skipped
};

struct WeldGrid {
    double scale;  // 1 / h
    double reach;  // epsilon / h, exact
    uint64_t mask; // slots - 1
    Owned<CellSlot[]> cells;
    Owned<uint32_t[]> older; // per representative, the one before it in its cell, or 0
};

// Its low bits choose the first slot to look at, its high bits are the cell's tag.
uint64_t hashCell(const double cell[3])
{
    uint64_t hash = 0;
    for (int axis = 0; axis < 3; ++axis) {
        uint64_t bits;
        std::memcpy(&bits, &cell[axis], sizeof bits);
        hash = mixBits(hash ^ bits);
    }
    return hash;
}

// The cells one vector's search looks in, by hash: its own first.
struct CellProbes {
    uint32_t vector;
    unsigned int count; // 0 for a vector that matches nothing
    uint64_t hashes[8];
};

// How many first copies ahead searchGrid fetches the slots of their cells.
constexpr unsigned int kCellsAhead = 8;

CellProbes planProbes(const WeldGrid& grid, const float* vectors, uint32_t i)
{
    CellProbes probes{i, 0, {}};
    const float* vector = vectors + 3 * size_t(i);
    if (!isFiniteVector(vector)) return probes;
    double cell[3];
    double toward[3];        // the neighbouring cell to search on each axis
    unsigned int spread = 0; // the axes where there is one
    for (int axis = 0; axis < 3; ++axis) {
        const double q = vector[axis] * grid.scale;
        cell[axis] = std::floor(q) + 0.0; // no -0 beside +0
        // Rounding of the sum can only add a cell, never miss one.
        const double within = q - cell[axis];
        toward[axis] = within < grid.reach ? -1.0 : within + grid.reach >= 1 ? 1.0 : 0.0;
        if (toward[axis] != 0) spread |= 1u << axis;
    }
    for (unsigned int corner = 0; corner < 8; ++corner) {
        if (corner & ~spread) continue;
        double probe[3];
        for (int axis = 0; axis < 3; ++axis) probe[axis] = cell[axis] + ((corner >> axis) & 1 ? toward[axis] : 0.0);
        probes.hashes[probes.count++] = hashCell(probe);
    }
    return probes;
}

// The slot of the cell with this hash, or the empty slot where it goes. A
// slot once taken keeps its tag, so the cell is always found where it went.
uint64_t findCell(const WeldGrid& grid, uint64_t hash)
{
    uint64_t at = hash & grid.mask;
    while (grid.cells[at].newest != 0 && grid.cells[at].tag != tagOf(hash)) at = (at + 1) & grid.mask;
    return at;
}

// Vectors 1 ... count in order, firstOf as markCopies left it, finite first
// copies among them: each joins the lowest-numbered representative within
// epsilon (glmNearlyEqual, epsilon above 0) or becomes the next one, copied
// to unique[j]. Overwrites firstOf[i] with vector i's representative and
// returns their number. unique may be vectors itself: no copy overtakes the
// reading.
uint32_t searchGrid(const float* vectors, uint32_t count, uint32_t finite, float epsilon, float* unique,
                    uint32_t* firstOf)
{
    // A slot for each cell, at most three quarters full.
    uint64_t slots = 64;
    while (3 * slots < 4 * uint64_t(finite)) slots *= 2;
    WeldGrid grid{0, 0, slots - 1, Owned<CellSlot[]>(allocateArray<CellSlot>(slots, "glmMergeVectors")),
                  Owned<uint32_t[]>(allocateArray<uint32_t>(size_t(count) + 1, "glmMergeVectors"))};
    int exponent = 0;
    std::frexp(4.0 * epsilon, &exponent); // 4 * epsilon < 2^exponent
    grid.scale = std::isinf(epsilon) ? 0.0 : std::ldexp(1.0, -exponent);
    grid.reach = std::isinf(epsilon) ? 0.0 : epsilon * grid.scale;

    // The cells of the next first copies are fetched while this one is
    // searched: ahead holds them in order from oldest, scan is the last
    // vector looked at for them.
    CellProbes ahead[kCellsAhead];
    unsigned int oldest = 0;
    unsigned int planned = 0;
    uint32_t scan = 0;
    const auto planNext = [&] {
        while (scan < count) {
            ++scan;
            if (firstOf[scan] != scan) continue;
            CellProbes& next = ahead[(oldest + planned++) % kCellsAhead];
            next = planProbes(grid, vectors, scan);
            for (unsigned int p = 0; p < next.count; ++p) __builtin_prefetch(&grid.cells[next.hashes[p] & grid.mask]);
            return;
        }
    };
    for (unsigned int k = 0; k < kCellsAhead; ++k) planNext();

    uint32_t stored = 0;
    for (uint32_t i = 1; i <= count; ++i) {
        if (firstOf[i] != i) { // a later copy: its first copy's search is done
            firstOf[i] = firstOf[firstOf[i]];
            continue;
        }
        const CellProbes probes = ahead[oldest];
        assert(planned > 0 && probes.vector == i);
        oldest = (oldest + 1) % kCellsAhead;
        --planned;
        planNext();

        uint32_t match = 0;
        for (unsigned int p = 0; p < probes.count; ++p) {
            // Newest first: the last match met is the lowest-numbered.
            for (uint32_t r = grid.cells[findCell(grid, probes.hashes[p])].newest; r != 0; r = grid.older[r]) {
                if ((match == 0 || r < match) &&
                    glmNearlyEqual(vectors + 3 * size_t(i), unique + 3 * size_t(r), epsilon))
                    match = r;
            }
        }
        if (match == 0) {
            match = ++stored;
            copyVector(unique + 3 * size_t(match), vectors + 3 * size_t(i));
            if (probes.count > 0) {
                CellSlot& slot = grid.cells[findCell(grid, probes.hashes[0])];
                grid.older[match] = slot.newest;
                slot = {match, tagOf(probes.hashes[0])};
            }
        }
        firstOf[i] = match;
    }
    return stored;
}

// Vectors 1 ... count in order: each joins the lowest-numbered representative
// within epsilon (glmNearlyEqual) or becomes the next one, copied to
// unique[j]. Writes each vector's representative to representative[i] and
// returns their number. unique may be vectors itself.
uint32_t weldVectors(const float* vectors, uint32_t count, float epsilon, float* unique, uint32_t* representative)
{
    // Nothing is strictly closer than 0 (or than not-a-number).
    if (!(epsilon > 0)) {
        for (uint32_t i = 1; i <= count; ++i) {
            copyVector(unique + 3 * size_t(i), vectors + 3 * size_t(i));
            representative[i] = i;
        }
        return count;
    }
    const uint32_t finite = markCopies(vectors, count, representative);
    return searchGrid(vectors, count, finite, epsilon, unique, representative);
}

// Gives each representative the colour of the first vertex it stands for,
// in place: representatives are numbered in order of their first vertex,
// so none is written before its colour has been read.
void keepFirstColours(float* colours, uint32_t count, const uint32_t* representative)
{
    uint32_t stored = 0;
    for (uint32_t i = 1; i <= count; ++i) {
        if (representative[i] <= stored) continue;
        stored = representative[i];
        copyVector(colours + 3 * size_t(stored), colours + 3 * size_t(i));
    }
}

} // namespace

int glmNearlyEqual(const float* a, const float* b, float epsilon)
{
    return glmAbsValue(a[0] - b[0]) < epsilon && glmAbsValue(a[1] - b[1]) < epsilon &&
           glmAbsValue(a[2] - b[2]) < epsilon;
}

float* glmMergeVectors(float* vectors, unsigned int* count, float epsilon)
{
    assert(vectors);
    assert(count);
    return guard<float*>("glmMergeVectors", nullptr, [&] {
        const size_t elements = size_t(*count) + 1;
        Owned<float[]> unique(allocateArray<float>(3 * elements, "glmMergeVectors"));
        std::memcpy(unique.get(), vectors, 3 * elements * sizeof(float));
        const Owned<uint32_t[]> representative(allocateArray<uint32_t>(elements, "glmMergeVectors"));
        const uint32_t stored = weldVectors(vectors, *count, epsilon, unique.get(), representative.get());
        for (size_t i = 1; i < elements; ++i) vectors[3 * i] = static_cast<float>(representative[i]);
        *count = stored;
        return unique.release();
    });
}

void glmMergeVertices(GlmModel* model, float epsilon)
{
    assert(model);
    assert(model->vertices);
    guard("glmMergeVertices", [&] {
        // Indices travel in their own array, not in floats, which hold
        // integers exactly only up to 2^24.
        const Owned<uint32_t[]> representative(allocateArray<uint32_t>(size_t(model->nverts) + 1, "glmMergeVertices"));
        // The representatives are gathered at the front of the vertex array
        // itself, which then shrinks to them.
        const uint32_t stored = weldVectors(model->vertices, model->nverts, epsilon, model->vertices, representative.get());
        for (unsigned int i = 0; i < model->ntris; ++i)
            for (int k = 0; k < 3; ++k) model->tris[i].vi[k] = representative[model->tris[i].vi[k]];
        if (model->colors) keepFirstColours(model->colors, model->nverts, representative.get());
        model->nverts = stored;
        float* shrunk = static_cast<float*>(std::realloc(model->vertices, 3 * sizeof(float) * (size_t(stored) + 1)));
        if (shrunk) model->vertices = shrunk;
        if (model->colors) {
            float* colours = static_cast<float*>(std::realloc(model->colors, 3 * sizeof(float) * (size_t(stored) + 1)));
            if (colours) model->colors = colours;
        }
    });
}
