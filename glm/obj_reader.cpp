// The OBJ reader. One parser reads OBJ text: on one thread it reads the
// whole file into arrays that grow as it goes; on several, a scan that only
// counts elements and triangles gives each part of the file its place in
// arrays sized once, and the parser reads every part into its place. What
// a stretch of text says beside its elements (groups, materials, libraries,
// indices that may lie out of range, the first failure) it notes in file
// order, and a merge applies the notes of all parts in file order. See glm.h
// for the interface.

// Assertions guard the library's preconditions in every build type.
#undef NDEBUG
#include <cassert>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <system_error>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "glm/materials.h"
#include "glm/pages.h"
#include "glm/read_seam.h"
#include "glm/text.h"
#include "glm/threads.h"

using namespace glm_detail;

namespace {

// A zero-filled array of count elements, sized once, that parts fill.
template <typename T>
T* allocateToFill(size_t count)
{
    T* array = allocateArray<T>(count, "glmReadOBJ");
    adviseLargePages(array, count * sizeof(T));
    return array;
}

// The most elements of a kind, or triangles, that 32-bit counts hold: the
// 1-based arrays take one element more than their count.
constexpr uint64_t kMostElements = UINT32_MAX - 1;

// The kinds of element a face corner indexes, in the order v/t/n.
enum Kind { kVertex, kTexture, kNormal };
constexpr const char* kKindName[] = {"vertex", "texture coordinate", "normal"};

// Where nothing was noted.
constexpr uint64_t kNowhere = UINT64_MAX;

// Statements of one keyword that a lenient read skipped: where the first
// stands, and how many there are.
struct SkippedNote {
    uint64_t offset = kNowhere;
    uint64_t count = 0;
};
using SkippedNotes = std::unordered_map<std::string, SkippedNote>;

// The longest keyword a warning quotes whole: longer ones are told apart by
// their first bytes.
constexpr size_t kShownKeyword = 64;

// ---- What parsing notes -------------------------------------------------------

// A g, usemtl, mtllib or o line, in file order: what the merge applies.
struct Event {
    enum Kind : char { kGroup, kMaterial, kLibrary, kObject } kind;
    std::string name;
    uint64_t offset;          // of the line's keyword in the file
    uint64_t triangle = 0;    // g and o lines: the triangles of the file before it
    GlmGroup* group = nullptr;  // a g line: the group it enters, once the merge knows it
    unsigned int base = 0;    // a g line: where its triangles begin in that group's list
};

// An index as written in the file: where, how long, and what it reads as.
struct IndexNote {
    uint64_t value = 0;
    uint64_t offset = kNowhere;
    uint32_t length = 0;
};

// A stretch of the file that one parser reads: the whole file on one thread,
// or a part of it, from a line's start where no face goes on to the next
// part's start, with what parsing it noted.
struct Part {
    uint64_t from = 0, to = 0;
    uint64_t counted[3] = {};     // the counting scan: vertices, texture coordinates, normals
    uint64_t countedTriangles = 0;
    uint64_t first[3] = {};       // elements of each kind before the part
    uint64_t firstTriangle = 0;
    uint64_t triangles = 0;       // triangles the part gave
    std::vector<Event> events;
    // Indices beyond the elements read before them, each larger than the
    // last of its kind: the first one beyond the final count, if any, is
    // the first index out of range of that kind in file order.
    std::vector<IndexNote> beyond[3];
    IndexNote below;              // the first index below 1
    Kind belowKind = kVertex;
    bool tooMany = false;         // more elements of a kind, or triangles, than the counts hold
    bool coloured = false;        // it gave a vertex a colour, and its other vertices white
    SkippedNotes skipped;         // a lenient read: the statements it skipped, by keyword
    Failure failure;              // the first failure, if any
    GlmGroup* group = nullptr;    // the group current at the part's start, once the merge knows it
    unsigned int base = 0;        // where the part's first triangle goes in that group's list
};

// One parser at work on a part: where it is, and how many elements of each
// kind and triangles the model's arrays hold and have space for.
struct ObjReader {
    ObjReader(GlmModel* target, FileText& source, Part& stretch) : model(target), text(source), part(stretch) {}

    GlmModel* model;
    FileText& text;
    Part& part;
    Cursor at{};
    bool growing = false;     // on one thread the arrays grow; a part's places are sized by the scan
    uint64_t elements[3] = {};  // elements so far, element 0 aside, those before the part included
    uint64_t capacity[3] = {};  // elements the arrays have space for, element 0 included
    uint64_t backed[3] = {};  // of those, the elements whose memory is backed ahead of the parse
    uint64_t triangles = 0;   // triangles so far, those before the part included
    uint64_t triangleCapacity = 0;
    uint64_t trianglesBacked = 0;
    uint64_t firstSpace = 0;  // bytes a growing array takes at first
    uint64_t largestBeyond[3] = {};
    bool lenient = false;     // GLM_READ_LENIENT: what the model cannot carry is skipped
    uint64_t colouredTo = 0;  // the last vertex whose colour is written: those after it wait for white
    std::atomic<float*>* colours = nullptr;  // in parts: the model's colours, made by the first part that needs them
};

// ---- The parser -----------------------------------------------------------------

// The text read is not the file the reading began with.
[[noreturn]] void failChanged(const GlmModel* model)
{
    fail(stderr, 1, "glmReadOBJ() failed: data file \"%s\" changed while it was read.\n", model->path);
}

// A line whose keyword the reader does not know among those it keeps; in a
// file that changed while it was read, that is what the message says.
[[noreturn]] void failUnknownToken(const ObjReader& reader, std::string_view token)
{
    if (reader.text.changed()) failChanged(reader.model);
    fail(stdout, 1, "glmFirstPass(): Unknown token \"%.*s\".\n", static_cast<int>(token.size()), token.data());
}

// The kind of element a v, vt or vn line gives; any other v token fails,
// or, read leniently, is a statement to skip (false).
bool elementKind(const ObjReader& reader, std::string_view token, Kind& kind)
{
    if (token.size() == 1) kind = kVertex;
    else if (token[1] == 'n') kind = kNormal;
    else if (token[1] == 't') kind = kTexture;
    else if (reader.lenient) return false;
    else failUnknownToken(reader, token);
    return true;
}

// The next token to dispatch; empty at the end of the text.
std::string_view nextToken(ObjReader& reader)
{
    skipBlanks(reader.at, reader.text);
    return takeToken(reader.at);
}

// True when the next token begins with an integer, as every face corner
// does; leaves the cursor at that token's start (or the end of the text).
// Corners go on over line ends, and so into the next window.
[[gnu::always_inline]] inline bool atCorner(Cursor& at, FileText& text)
{
    skipBlanks(at, text);
    const char* p = at.p;
    if (__builtin_expect(p < at.end && isDigit(*p), 1)) return true;
    if (p < at.end && (*p == '+' || *p == '-')) ++p;
    return p < at.end && isDigit(*p);
}

// One face corner's indices as written: v, v/t, v/t/n or v//n, read as C's
// "%d/%d/%d" would, so that a part which does not read ends the corner.
struct Corner {
    long long index[3] = {};
    const char* text[3] = {};  // where each index that reads is written; null for the others
    bool doubleSlash = false;  // v//..., the vertex//normal form
};

// Parses an index at p as parseIndex does; the one at earlier (earlierEnd
// its end) reads as earlierValue, which the fast path below makes use of.
[[maybe_unused, gnu::always_inline]] inline const char* parseIndexAfterByBytes(const char* p, const char* end, const char* /*earlier*/,
                                                                              const char* /*earlierEnd*/, long long /*earlierValue*/,
                                                                              long long& value)
{
    return parseIndex(p, end, value);
}

// parseIndexAfterByBytes a word at a time: many corners repeat their vertex
// index ("7/7/7"), and the same bytes ending the same way read the same, so
// a comparison spares a conversion.
[[maybe_unused, gnu::always_inline]] inline const char* parseIndexAfterByWords(const char* p, const char* end, const char* earlier,
                                                                              const char* earlierEnd, long long earlierValue,
                                                                              long long& value)
{
    const ptrdiff_t length = earlierEnd - earlier;  // at least 1, and earlier < p
    if (length < 8 && end - p >= 8) {
        const uint64_t bytes = (uint64_t{1} << (8 * length)) - 1;
        if (((wordAt(p) ^ wordAt(earlier)) & bytes) == 0 && !isDigit(p[length])) {
            value = earlierValue;
            return p + length;
        }
    }
    return parseIndex(p, end, value);
}

#if defined(VELMORA_GLM_PORTABLE)
inline constexpr auto& parseIndexAfter = parseIndexAfterByBytes;
#else
inline constexpr auto& parseIndexAfter = parseIndexAfterByWords;
#endif

// Reads the corner at the cursor, which begins with an integer, and leaves
// the cursor after what it read.
[[gnu::always_inline]] inline Corner readCorner(Cursor& at)
{
    Corner corner;
    const char* p = at.p;
    corner.text[kVertex] = p;
    p = parseIndex(p, at.end, corner.index[kVertex]);
    const char* vertexEnd = p;
    if (p < at.end && *p == '/') {
        ++p;
        if (const char* after = parseIndexAfter(p, at.end, corner.text[kVertex], vertexEnd, corner.index[kVertex], corner.index[kTexture])) {
            corner.text[kTexture] = p;
            p = after;
        } else {
            corner.doubleSlash = p < at.end && *p == '/';
        }
        if (p < at.end && *p == '/') {
            ++p;
            if (const char* after = parseIndexAfter(p, at.end, corner.text[kVertex], vertexEnd, corner.index[kVertex], corner.index[kNormal])) {
                corner.text[kNormal] = p;
                p = after;
            }
        }
    }
    at.p = p;
    return corner;
}

// Which indices a face's corners give, decided on its first corner: "//"
// anywhere in it makes the vertex//normal form, else the indices that read
// (v/t/n, v/t or v alone). at is where reading the corner stopped.
struct Form {
    bool texture;
    bool normal;
};

// Whether a corner that goes on beyond its indices holds "//" anywhere.
bool holdsDoubleSlash(const Corner& corner, const Cursor& at)
{
    Cursor rest = at;
    const char* start = corner.text[kVertex];
    const std::string_view token(start, static_cast<size_t>(takeToken(rest).end() - start));
    return token.find("//") != std::string_view::npos;
}

[[gnu::always_inline]] inline Form formOf(const Corner& corner, const Cursor& at)
{
    const bool goesOn = at.p < at.end && !isBlank(*at.p);
    if (corner.doubleSlash || (goesOn && holdsDoubleSlash(corner, at))) return {false, true};
    return {corner.text[kTexture] != nullptr, corner.text[kTexture] && corner.text[kNormal]};
}

// Where an index is written, and how long it is, as a note.
IndexNote noteOf(const ObjReader& reader, const char* text, uint64_t value)
{
    long long ignored;
    const char* after = parseIndex(text, reader.at.end, ignored);
    return {value, reader.text.offsetOf(text), static_cast<uint32_t>(std::min<ptrdiff_t>(after - text, UINT32_MAX))};
}

// Notes an index beyond the elements of its kind read so far, larger than
// any noted before: only the final count tells whether it is out of range.
[[gnu::noinline]] void noteBeyond(ObjReader& reader, Kind kind, uint64_t value, const char* text)
{
    reader.part.beyond[kind].push_back(noteOf(reader, text, value));
    reader.largestBeyond[kind] = value;
}

// Notes an index that counts back past the first element, or 0: out of
// range whatever follows.
[[gnu::noinline]] void noteBelow(ObjReader& reader, Kind kind, const char* text)
{
    if (reader.part.below.offset != kNowhere) return;
    reader.part.below = noteOf(reader, text, 0);
    reader.part.belowKind = kind;
}

// The index stored for one part of a corner, 0 when the corner does not
// give it. A negative index counts back from the last element read before
// the face. Whether one lies within the final count is judged once that
// count is known, from the notes.
[[gnu::always_inline]] inline unsigned int resolveIndex(ObjReader& reader, const Corner& corner, Kind kind)
{
    const char* text = corner.text[kind];
    if (!text) return 0;
    const long long written = corner.index[kind];
    if (__builtin_expect(written > 0, 1)) {
        const auto value = static_cast<uint64_t>(written);
        if (__builtin_expect(value > reader.elements[kind], 0) && value > reader.largestBeyond[kind]) noteBeyond(reader, kind, value, text);
        return static_cast<unsigned int>(value);
    }
    const long long index = written < 0 ? static_cast<long long>(reader.elements[kind]) + 1 + written : 0;
    if (index < 1) {
        noteBelow(reader, kind, text);
        return 0;
    }
    return static_cast<unsigned int>(index);
}

// Gives array, of capacity elements of size bytes, space for at least
// needed and at least twice what it had (least at first), up to most;
// where the process may not take that much, less, down to needed, so that
// a read fails for memory only where its next element has none. realloc
// moves a large array by remapping its pages, so growing copies nothing,
// and space not yet written takes no memory. No large pages are
// asked for: with the arrays backed ahead of the parse, small pages cost
// about a quarter more than large ones on memory just released, but large
// pages come from the memory a virtual machine hands back to its host when
// idle, and waiting for the host to back them again costs a first run more
// than that.
void* growArray(void* array, uint64_t& capacity, uint64_t needed, uint64_t least, uint64_t most, size_t size)
{
    uint64_t wanted = std::min(std::max({needed, 2 * capacity, least}), most);
    for (;;) {
        if (void* grown = std::realloc(array, static_cast<size_t>(wanted) * size)) {
            capacity = wanted;
            return grown;
        }
        if (wanted == needed) fail(stderr, 1, "glmReadOBJ(): out of memory\n");
        wanted = needed + (wanted - needed) / 2;
    }
}

// Has the kernel back the memory from from to to, which one thread is about
// to write, in one call: on small pages, faulting them in together costs
// about two thirds of faulting them in one at a time as they are written.
// Where the system cannot, they fault as they are written.
void backMemory(uintptr_t from, uintptr_t to)
{
    const uintptr_t first = pageBelow(from);
    const uintptr_t last = pageAbove(to);
    if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_POPULATE_WRITE); // NOLINT(performance-no-int-to-ptr): page-aligned address
}

// Lists smaller than this fault as they are written.
constexpr size_t kBackedFrom = size_t{1} << 20;

// Backs the memory of a growing array ahead of the parse, a stretch at a
// time, from element next on, so that space not yet written still takes no
// memory. Returns the elements backed from the array's start, at least
// next + 1 (up to capacity).
uint64_t backAhead(void* array, size_t size, uint64_t next, uint64_t capacity)
{
    constexpr uintptr_t kStretch = uintptr_t{2} << 20;
    const auto base = reinterpret_cast<uintptr_t>(array);
    const uintptr_t from = base + static_cast<size_t>(next) * size;
    const uintptr_t to = std::min(base + static_cast<size_t>(capacity) * size, (from + 2 * kStretch) & ~(kStretch - 1));
    backMemory(from, to);
    return std::min(capacity, std::max<uint64_t>(next + 1, (to - base) / size));
}

// Space for the next element of kind, of width floats, in array: the next
// stretch backed, or the array grown. A part has only the places the scan
// counted: a part that needs more is not the text the scan counted. Beyond
// what the counts hold, the rest of the file is read over the same space,
// so that a failure it holds comes first.
[[gnu::noinline]] void growElements(ObjReader& reader, Kind kind, float*& array, size_t width)
{
    const size_t bytes = width * sizeof(float);
    if (reader.elements[kind] + 1 < reader.capacity[kind]) {
        reader.backed[kind] = backAhead(array, bytes, reader.elements[kind] + 1, reader.capacity[kind]);
        return;
    }
    if (!reader.growing) failChanged(reader.model);
    if (reader.elements[kind] >= kMostElements) {
        reader.part.tooMany = true;
        reader.elements[kind] = 0;
        return;
    }
    const bool fresh = array == nullptr;
    array = static_cast<float*>(
        growArray(array, reader.capacity[kind], reader.elements[kind] + 2, reader.firstSpace / bytes, kMostElements + 1, bytes));
    if (fresh) std::fill(array, array + width, 0.0f);  // element 0
    reader.backed[kind] = backAhead(array, bytes, reader.elements[kind] + 1, reader.capacity[kind]);
    // Colours, once there are any, have the vertices' space.
    GlmModel* model = reader.model;
    if (kind == kVertex && model->colors) {
        uint64_t capacity = 0;
        model->colors = static_cast<float*>(growArray(model->colors, capacity, reader.capacity[kVertex], 0, kMostElements + 1, 3 * sizeof(float)));
    }
}

// The next element of kind, zeroed, for the numbers of its line.
template <Kind kind>
[[gnu::always_inline]] inline float* nextElement(ObjReader& reader)
{
    constexpr size_t kWidth = kind == kTexture ? 2 : 3;
    GlmModel* model = reader.model;
    float*& array = kind == kVertex ? model->vertices : kind == kTexture ? model->uvs : model->normals;
    if (__builtin_expect(reader.elements[kind] + 1 >= reader.backed[kind], 0)) growElements(reader, kind, array, kWidth);
    float* element = array + kWidth * ++reader.elements[kind];
    std::fill(element, element + kWidth, 0.0f);
    return element;
}

// The model's colours, with space for every vertex the arrays have space
// for: on one thread made as the first colour comes, the vertices before
// it still to be made white; in parts made once, whole, by the first part
// to need them, and shared.
float* colourArray(ObjReader& reader)
{
    GlmModel* model = reader.model;
    if (reader.growing) {
        if (!model->colors) model->colors = allocateArray<float>(3 * reader.capacity[kVertex], "glmReadOBJ");
        return model->colors;
    }
    float* colours = reader.colours->load(std::memory_order_acquire);
    if (colours) return colours;
    float* made = allocateToFill<float>(3 * (size_t{model->nverts} + 1));
    if (reader.colours->compare_exchange_strong(colours, made, std::memory_order_acq_rel)) return made;
    std::free(made);
    return colours;
}

// Makes the vertices after the last one given a colour, up to (not
// including) vertex, white: what a v line without a colour gives in a
// model with colours.
void whitenColoursTo(ObjReader& reader, float* colours, uint64_t vertex)
{
    if (reader.colouredTo + 1 < vertex) std::fill(colours + 3 * (reader.colouredTo + 1), colours + 3 * vertex, 1.0f);
    reader.colouredTo = std::max(reader.colouredTo, vertex - 1);
}

// The rest of a v line after its position's count numbers were read (the
// line goes on): exactly three more numbers are the vertex's colour, r, g
// and b; anything else is skipped.
[[gnu::noinline]] void readVertexRest(ObjReader& reader, int count)
{
    Cursor& at = reader.at;
    float colour[3];
    if (count == 3 && readNumbers(at, colour, 3) == 3) {
        while (at.p < at.end && isLineBlank(*at.p)) ++at.p;
        if (at.p == at.end || isLineEnd(*at.p)) {
            const uint64_t vertex = reader.elements[kVertex];
            float* colours = colourArray(reader);
            whitenColoursTo(reader, colours, vertex);
            copyVector(colours + 3 * vertex, colour);
            reader.colouredTo = vertex;
            reader.part.coloured = true;
            return;
        }
    }
    skipLine(at);
}

// Reads a v line's numbers into the next vertex: its position, and its
// colour when it has one. A line of three numbers costs what any line of
// numbers costs.
[[gnu::always_inline]] inline void readVertex(ObjReader& reader)
{
    const int count = readNumbers(reader.at, nextElement<kVertex>(reader), 3);
    if (__builtin_expect(!atLineEnd(reader.at), 0)) readVertexRest(reader, count);
}

// Space for the next triangle, as growElements gives space for an element.
[[gnu::noinline]] void growTriangles(ObjReader& reader)
{
    GlmModel* model = reader.model;
    if (reader.triangles < reader.triangleCapacity) {
        reader.trianglesBacked = backAhead(model->tris, sizeof(GlmTriangle), reader.triangles, reader.triangleCapacity);
        return;
    }
    if (!reader.growing) failChanged(reader.model);
    if (reader.triangles >= kMostElements) {
        reader.part.tooMany = true;
        reader.triangles = 0;
        return;
    }
    model->tris = static_cast<GlmTriangle*>(
        growArray(model->tris, reader.triangleCapacity, reader.triangles + 1, reader.firstSpace / sizeof(GlmTriangle), kMostElements, sizeof(GlmTriangle)));
    reader.trianglesBacked = backAhead(model->tris, sizeof(GlmTriangle), reader.triangles, reader.triangleCapacity);
}

// A corner's vertex, texture coordinate and normal index.
struct CornerIndices {
    unsigned int v, t, n;
};

// Stores the triangle (a, b, c) after the others; the groups' lists are
// made from the g lines' notes at the end.
[[gnu::always_inline]] inline void storeTriangle(ObjReader& reader, const CornerIndices& a, const CornerIndices& b, const CornerIndices& c)
{
    if (__builtin_expect(reader.triangles == reader.trianglesBacked, 0)) growTriangles(reader);
    GlmTriangle& triangle = reader.model->tris[reader.triangles++];
    triangle.vi[0] = a.v, triangle.vi[1] = b.v, triangle.vi[2] = c.v;
    triangle.ni[0] = a.n, triangle.ni[1] = b.n, triangle.ni[2] = c.n;
    triangle.ti[0] = a.t, triangle.ti[1] = b.t, triangle.ti[2] = c.t;
    triangle.fi = 0;
}

// Reads a face and stores it as a fan of triangles around its first corner.
// Its corners are the tokens that begin with an integer, over line ends
// too, as the counting scan finds them; the indices are read where the
// walk over the tokens stands, so no byte is looked at twice.
[[gnu::always_inline]] inline void readFace(ObjReader& reader)
{
    Cursor& at = reader.at;
    Form form{};
    CornerIndices first{}, previous{};
    for (uint64_t corners = 0; atCorner(at, reader.text); corners++) {
        const Corner corner = readCorner(at);
        if (corners == 0) form = formOf(corner, at);
        const CornerIndices current = {
            resolveIndex(reader, corner, kVertex),
            form.texture ? resolveIndex(reader, corner, kTexture) : 0,
            form.normal ? resolveIndex(reader, corner, kNormal) : 0,
        };
        if (corners == 0) first = current;
        if (corners >= 2) storeTriangle(reader, first, previous, current);
        previous = current;
        takeToken(at);  // what the corner holds beyond its indices
    }
}

// Moves past the keyword of the line after the line feed at the cursor when
// that line is plainly written as "v ", "vt " or "vn " and tells its kind:
// runs of such lines, most of a large model, then go on without the general
// dispatch. False, leaving the cursor, for any other line.
[[gnu::always_inline]] inline bool nextElementLine(Cursor& at, Kind& kind)
{
    const char* p = at.p;
    if (at.end - p < 4 || p[0] != '\n' || p[1] != 'v') return false;
    if (p[2] == ' ') {
        kind = kVertex;
        at.p = p + 2;
    } else if (p[3] == ' ' && (p[2] == 't' || p[2] == 'n')) {
        kind = p[2] == 't' ? kTexture : kNormal;
        at.p = p + 3;
    } else {
        return false;
    }
    return true;
}

// Moves past the token at the cursor when it is "f" followed by a blank.
[[gnu::always_inline]] inline bool nextFace(Cursor& at)
{
    if (at.end - at.p < 2 || at.p[0] != 'f' || !isBlank(at.p[1])) return false;
    at.p++;
    return true;
}

// Notes a g, usemtl or mtllib line, its keyword at keyword, with its name:
// a NUL byte in the file ends the name there, as in the C strings it goes to.
void noteEvent(ObjReader& reader, Event::Kind kind, const char* keyword, std::string_view name)
{
    Event event{kind, std::string(name.substr(0, name.find('\0'))), reader.text.offsetOf(keyword)};
    event.triangle = reader.triangles;
    reader.part.events.push_back(std::move(event));
}

// The name an o line gives: the rest of its line without the blanks at its
// ends.
std::string_view objectNameIn(std::string_view rest)
{
    size_t from = 0, to = rest.size();
    while (from < to && isLineBlank(rest[from])) ++from;
    while (to > from && isLineBlank(rest[to - 1])) --to;
    return rest.substr(from, to - from);
}

// Skips a statement the model cannot carry; a lenient read notes it by
// its keyword, for one warning of them all.
[[gnu::noinline]] void skipStatement(ObjReader& reader, std::string_view token)
{
    if (reader.lenient) {
        const size_t end = std::min(token.find('\0'), token.size());  // a NUL ends it, as it ends names
        std::string keyword(token.substr(0, std::min(end, kShownKeyword)));
        if (end > kShownKeyword) keyword += "...";
        SkippedNote& note = reader.part.skipped[keyword];
        if (note.count++ == 0) note.offset = reader.text.offsetOf(token.data());
    }
    skipLine(reader.at);
}

// Whether token is the keyword of a statement the reader keeps: read
// strictly, by its first letter (the dispatch's), read leniently, as the
// whole word, so that usemap is no usemtl, say.
bool isKeyword(const ObjReader& reader, std::string_view token, std::string_view keyword)
{
    return !reader.lenient || token == keyword;
}

// Parses the text at the cursor to its end: elements and triangles into the
// model's arrays, everything else into the part's notes.
void parseText(ObjReader& reader)
{
    for (std::string_view token; !(token = nextToken(reader)).empty();) {
        switch (token[0]) {
        case 'v': {
            Kind kind = kVertex;
            if (!elementKind(reader, token, kind)) {
                skipStatement(reader, token);
                break;
            }
            do {
                if (kind == kVertex) readVertex(reader);
                else if (kind == kNormal) readLineNumbers(reader.at, nextElement<kNormal>(reader), 3);
                else readLineNumbers(reader.at, nextElement<kTexture>(reader), 2);
            } while (nextElementLine(reader.at, kind));
            break;
        }
        case 'f':
            // A run of faces goes on without the dispatch: the walk over a
            // face's corners stops at the next token, often another "f".
            do {
                readFace(reader);
            } while (nextFace(reader.at));
            break;
        case 'g':
            if (!isKeyword(reader, token, "g")) skipStatement(reader, token);
            else noteEvent(reader, Event::kGroup, token.data(), readRestOfLine(reader.at));
            break;
        case 'u':
            if (!isKeyword(reader, token, "usemtl")) skipStatement(reader, token);
            else noteEvent(reader, Event::kMaterial, token.data(), nameIn(readRestOfLine(reader.at)));
            break;
        case 'm':
            if (!isKeyword(reader, token, "mtllib")) skipStatement(reader, token);
            else noteEvent(reader, Event::kLibrary, token.data(), nameIn(readRestOfLine(reader.at)));
            break;
        case 'o':
            if (token != "o") skipStatement(reader, token);
            else noteEvent(reader, Event::kObject, token.data(), objectNameIn(readRestOfLine(reader.at)));
            break;
        case '#':  // a comment
            skipLine(reader.at);
            break;
        case 's':  // smoothing groups: nothing the model keeps, and nothing lost
            if (token != "s") skipStatement(reader, token);
            else skipLine(reader.at);
            break;
        default:
            skipStatement(reader, token);
        }
    }
}

// Runs work with every failure kept in part, memory run out too: no
// handler is called and nothing is thrown, so that this runs on any thread.
template <typename Work>
void keepingFailures(Part& part, const Work& work) noexcept
{
    part.failure.who = "glmReadOBJ";
    keepFailures(&part.failure);
    try {
        work();
    } catch (const Abort&) {
    } catch (const std::bad_alloc&) {
        // Nothing allocated: the message is made when the failure is reported.
        part.failure.stream = stderr;
        part.failure.status = 1;
        part.failure.outOfMemory = true;
    }
    keepFailures(nullptr);
}

// Parses the part that reader stands at the start of, to its end. A part
// read into places the counting scan found checks that it filled them.
void parsePart(ObjReader& reader)
{
    Part& part = reader.part;
    parseText(reader);
    part.triangles = reader.triangles - part.firstTriangle;
    if (!reader.growing) {
        for (int kind = kVertex; kind <= kNormal; kind++) {
            if (reader.elements[kind] != part.first[kind] + part.counted[kind]) failChanged(reader.model);
        }
        if (part.triangles != part.countedTriangles || reader.text.changed()) failChanged(reader.model);
    }
    if (part.coloured) whitenColoursTo(reader, colourArray(reader), reader.elements[kVertex] + 1);
}

// ---- The counting scan --------------------------------------------------------

// Counts the triangles of the faces at the cursor: the corners of a face are
// the tokens that begin with an integer, over line ends too, up to the first
// token that does not, where it leaves the cursor (or at the end of the
// text); the parser walks the same tokens and agrees on where a face ends.
// The fast path looks at 32 bytes at once and goes on over a token "f" that
// begins the next face, as the dispatch would, so that a run of faces is
// one scan.
class CornerScanner {
public:
    // cursor stands at a token boundary: a blank, a token's start or the end.
    CornerScanner(Cursor& cursor, FileText& file) : at(cursor), text(file) {}

    // How many triangles the face makes, with the faces that follow it.
    uint64_t triangles();

private:
    void endFace()
    {
        if (corners >= 3) triangleCount += corners - 2;
        corners = 0;
    }

    // The general path: one token after another, one face.
    uint64_t trianglesByTokens()
    {
        for (; atCorner(at, text); corners++) takeToken(at);
        endFace();
        return triangleCount;
    }

#if VELMORA_GLM_SSE2
    // The fast path: 32 bytes at a time, over the faces that follow.
    uint64_t trianglesSse2()
    {
        while (!ended) scanChunk();
        endFace();
        return triangleCount;
    }

    // Counts the corners that start among the next 32 bytes, ending a face
    // at each token "f" among them, or stops at a token that is neither.
    void scanChunk()
    {
        const char* chunk = at.p;
        if (chunk >= at.end) {
            // A window ends after a line end, a blank: the face may go on.
            ended = !text.refill(at);
            blankBefore = true;
            return;
        }
        // 33 bytes: the last one tells whether a sign in the 32nd is
        // followed by a digit, or an "f" there by a blank. Past the end, blanks.
        alignas(16) char padded[48];
        const char* bytesAt = chunk;
        if (at.end - chunk <= kChunk) {
            std::memset(padded, ' ', sizeof padded);
            std::memcpy(padded, chunk, static_cast<size_t>(at.end - chunk));
            bytesAt = padded;
        }
        const Masks low = masksOf(bytesAt);
        const Masks high = masksOf(bytesAt + 16);
        const uint32_t blank = low.blank | high.blank << 16;
        const uint32_t digit = low.digit | high.digit << 16;
        const uint32_t sign = low.sign | high.sign << 16;
        const uint32_t digitAfter = (digit >> 1) | (isDigit(bytesAt[kChunk]) ? uint32_t{1} << 31 : 0);

        const uint32_t starts = ~blank & ((blank << 1) | (blankBefore ? 1 : 0));
        uint32_t cornerStarts = starts & (digit | (sign & digitAfter));
        for (uint32_t other = starts & ~cornerStarts; other; other &= other - 1) {
            const int offset = __builtin_ctz(other);
            corners += bitsIn(cornerStarts & ((uint32_t{1} << offset) - 1));
            cornerStarts &= ~((uint32_t{2} << offset) - 1);  // (2 << 31) - 1 has every bit
            if (bytesAt[offset] != 'f' || !isBlank(bytesAt[offset + 1])) {  // this token ends the face
                at.p = chunk + offset;
                ended = true;
                return;
            }
            endFace();  // and the next begins here, as the dispatch would begin it
        }
        corners += bitsIn(cornerStarts);
        blankBefore = blank >> 31;
        at.p = at.end - chunk > kChunk ? chunk + kChunk : at.end;
    }

    // Which of sixteen bytes are blanks, digits and signs.
    struct Masks {
        uint32_t blank, digit, sign;
    };
    static Masks masksOf(const char* p)
    {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i controls = _mm_sub_epi8(bytes, _mm_set1_epi8('\t'));  // \t \n \v \f \r are 0 ... 4
        const __m128i digits = _mm_sub_epi8(bytes, _mm_set1_epi8('0'));
        return {
            maskOf(_mm_or_si128(_mm_cmpeq_epi8(_mm_min_epu8(controls, _mm_set1_epi8(4)), controls),
                                _mm_cmpeq_epi8(bytes, _mm_set1_epi8(' ')))),
            maskOf(_mm_cmpeq_epi8(_mm_min_epu8(digits, _mm_set1_epi8(9)), digits)),
            maskOf(_mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('+')), _mm_cmpeq_epi8(bytes, _mm_set1_epi8('-')))),
        };
    }

    // How many bits are set, without the library call a plain x86-64
    // build makes of a population count.
    static unsigned int bitsIn(uint32_t mask)
    {
        mask -= (mask >> 1) & 0x55555555u;
        mask = (mask & 0x33333333u) + ((mask >> 2) & 0x33333333u);
        return (((mask + (mask >> 4)) & 0x0F0F0F0Fu) * 0x01010101u) >> 24;
    }

    static uint32_t maskOf(__m128i matches) { return static_cast<uint32_t>(_mm_movemask_epi8(matches)); }

    static constexpr ptrdiff_t kChunk = 32;
    bool blankBefore = true;  // whether the byte before at.p is a blank
    bool ended = false;
#endif
    Cursor& at;
    FileText& text;
    uint64_t corners = 0;        // of the face being scanned
    uint64_t triangleCount = 0;  // of the faces ended
};

#if VELMORA_GLM_SSE2
inline uint64_t CornerScanner::triangles() { return trianglesSse2(); }
#else
inline uint64_t CornerScanner::triangles() { return trianglesByTokens(); }
#endif

// Counts the elements of each kind and the triangles of the text at the
// cursor, to size the model's arrays before any part is parsed. It
// interprets nothing else: not a name, a material or an index; a line the
// parser rejects is the parser's to report.
void countText(ObjReader& reader)
{
    Part& part = reader.part;
    for (std::string_view token; !(token = nextToken(reader)).empty();) {
        if (token[0] == 'v' && (token.size() == 1 || token[1] == 'n' || token[1] == 't')) {
            Kind kind = token.size() == 1 ? kVertex : token[1] == 'n' ? kNormal : kTexture;
            do {
                part.counted[kind]++;
                skipLine(reader.at);
            } while (nextElementLine(reader.at, kind));
        } else if (token[0] == 'f') {
            part.countedTriangles += CornerScanner(reader.at, reader.text).triangles();
        } else {
            skipLine(reader.at);
        }
    }
}

// ---- Reading on several threads ---------------------------------------------

// Files smaller than this are read on one thread: starting threads and
// merging their parts would cost more than it saves.
constexpr uint64_t kParallelFrom = uint64_t{4} << 20;

// The windows of all threads together stay within this (each holds at least
// 4 KiB, so up to 3072 threads), unless a line is longer than a window.
constexpr size_t kAllWindows = size_t{12} << 20;

// How far past a planned cut a part's start is looked for; where none comes
// within it, the part goes on over that cut to a later one.
constexpr uint64_t kStartSearch = uint64_t{1} << 20;

// Where no safe start was found.
constexpr uint64_t kNoStart = UINT64_MAX;

// True when c, the first byte that is no blank after a line end, cannot
// continue a face that the lines before it began: every face corner begins
// with a digit or a sign. A part may begin at that line end, where reading
// the whole file would dispatch a keyword too, whatever blanks and empty
// lines stand before it.
bool beginsStatement(char c)
{
    return !isDigit(c) && c != '+' && c != '-';
}

// The first safe start of a part at or after from (from > 0) that the bytes
// before limit show to be one: the byte after a line end, where the next
// byte that is no blank begins a statement. kNoStart when there is none.
uint64_t findPartStart(int file, uint64_t from, uint64_t limit)
{
    constexpr size_t kProbe = 4096;
    char probe[kProbe];
    uint64_t candidate = kNoStart;  // after the last line end, while only blanks follow it
    for (uint64_t at = from - 1; at < limit;) {
        const ssize_t got = pread(file, probe, static_cast<size_t>(std::min<uint64_t>(kProbe, limit - at)), static_cast<off_t>(at));
        if (got <= 0) break;  // the change shows later
        for (ssize_t i = 0; i < got; i++) {
            const char c = probe[i];
            if (isLineEnd(c)) {
                if (candidate == kNoStart) candidate = at + static_cast<uint64_t>(i) + 1;
            } else if (!isBlank(c) && candidate != kNoStart) {
                if (beginsStatement(c)) return candidate;
                candidate = kNoStart;
            }
        }
        at += static_cast<uint64_t>(got);
    }
    return kNoStart;
}

// The parts of a file of size bytes, about partBytes each, each part's start
// looked for within search bytes of its planned cut.
std::vector<Part> planParts(int file, uint64_t size, uint64_t partBytes, uint64_t search)
{
    std::vector<Part> parts(1);
    parts[0].from = 0;
    for (uint64_t planned = partBytes; planned < size; planned += partBytes) {
        const uint64_t from = std::max(planned, parts.back().from + 1);
        if (from >= size) break;
        const uint64_t start = findPartStart(file, from, std::min(size, from + search));
        if (start >= size) continue;
        parts.back().to = start;
        parts.emplace_back().from = start;
        planned = std::max(planned, start);
    }
    parts.back().to = size;
    return parts;
}

// Runs work on every part, on up to threads threads, the calling one among
// them (fewer when the system gives no more).
template <typename Work>
void workOnParts(std::vector<Part>& parts, unsigned int threads, const Work& work)
{
    workOnJobs(parts.size(), threads, [&](size_t i) { work(parts[i]); });
}

// Counts one part on a thread of the pool, through windows of window bytes
// of its own.
void countPart(Part& part, const FileText& file, size_t window) noexcept
{
    keepingFailures(part, [&] {
        FileText text;
        text.openPart(file.descriptor(), file.identity(), part.from, part.to, "glmReadOBJ", window);
        ObjReader reader(nullptr, text, part);
        reader.at = text.start();
        countText(reader);
    });
}

// Parses one part on a thread of the pool into the places the counting scan
// found for it, through windows of window bytes of its own.
void parsePartInPlace(Part& part, GlmModel* model, const FileText& file, size_t window, bool lenient,
                      std::atomic<float*>& colours) noexcept
{
    if (part.failure.stream) return;  // the counting failed
    keepingFailures(part, [&] {
        FileText text;
        text.openPart(file.descriptor(), file.identity(), part.from, part.to, "glmReadOBJ", window);
        ObjReader reader(model, text, part);
        reader.lenient = lenient;
        reader.colours = &colours;
        reader.colouredTo = part.first[kVertex];
        for (int kind = kVertex; kind <= kNormal; kind++) {
            reader.elements[kind] = part.first[kind];
            reader.capacity[kind] = reader.backed[kind] = part.first[kind] + part.counted[kind] + 1;
        }
        reader.triangles = part.firstTriangle;
        reader.triangleCapacity = reader.trianglesBacked = part.firstTriangle + part.countedTriangles;
        reader.at = text.start();
        parsePart(reader);
    });
}

// ---- The merge ------------------------------------------------------------------

// The material libraries one glmReadOBJ call has read, by path, each with
// the file it was read from, so that a library that later mtllib lines name
// again is read again only when its file has changed. The model holds one
// of the tables; the others are released with the cache.
struct LibraryCache {
    explicit LibraryCache(GlmModel* holder) : model(holder) {}
    LibraryCache(const LibraryCache&) = delete;
    LibraryCache& operator=(const LibraryCache&) = delete;
    ~LibraryCache()
    {
        for (const auto& [path, library] : libraries) {
            if (library.materials != model->mtls) releaseMaterials(library.materials, library.count);
        }
    }

    struct Library {
        struct stat file;       // as it was when it was opened
        GlmMaterial* materials;
        unsigned int count;
    };
    // A library a lenient read could not open: where its first mtllib line
    // stands, and why, for one warning.
    struct Missed {
        uint64_t offset;
        std::string path, reason;
    };
    GlmModel* model;
    std::unordered_map<std::string, Library> libraries;
    bool unread = false;  // the library the model names now was not read: no table is in effect
    std::vector<Missed> missed;  // in file order, each path once
    std::unordered_set<std::string> missedPaths;
};

// The warnings of the libraries missed so far, in file order, their lines
// counted in one reading of the file.
void warnMissed(LibraryCache& cache, const FileText& text)
{
    if (cache.missed.empty()) return;
    std::vector<uint64_t> offsets;
    for (const LibraryCache::Missed& missed : cache.missed) offsets.push_back(missed.offset);
    const std::vector<size_t> lines = text.linesAt(offsets);
    for (size_t i = 0; i < lines.size(); i++) {
        const LibraryCache::Missed& missed = cache.missed[i];
        warn(stderr, "%s:%zu: can't open material file \"%s\": %s; the model keeps the default material\n", cache.model->path,
             lines[i], missed.path.c_str(), missed.reason.c_str());
    }
    cache.missed.clear();
}

// Makes the library an mtllib line names the model's: the table this call
// read before when the same path names the same, unchanged, regular file,
// else one read anew. The groups have no materials yet. A read without
// libraries only names it; a lenient read goes on without a library that
// cannot be opened, with a warning (one for each such library): the model
// then has no materials, as though none were named.
void useLibrary(LibraryCache& cache, const Event& event, unsigned int options)
{
    GlmModel* model = cache.model;
    char* copy = copyString(event.name.c_str(), "glmReadOBJ");
    std::free(model->mtllib);
    model->mtllib = copy;
    cache.unread = true;
    if (options & glm_internal::kReadNoLibrary) return;
    Owned<char> path(libraryPath(model, model->mtllib));
    auto& libraries = cache.libraries;
    auto found = libraries.find(path.get());
    struct stat now;
    if (found != libraries.end() && S_ISREG(found->second.file.st_mode) && stat(path.get(), &now) == 0
        && unchangedFile(found->second.file, now)) {
        model->mtls = found->second.materials;
        model->nmtls = found->second.count;
        cache.unread = false;
        return;
    }

    MaterialTable table;
    struct stat file;
    std::string reason;
    if (!readTable(path.get(), table, file, (options & GLM_READ_LENIENT) ? &reason : nullptr)) {
        if (cache.missedPaths.insert(path.get()).second) cache.missed.push_back({event.offset, path.get(), reason});
        model->mtls = nullptr;
        model->nmtls = 0;
        return;
    }
    if (found == libraries.end()) {
        found = libraries.emplace(path.get(), LibraryCache::Library{file, nullptr, 0}).first;
    } else {
        releaseMaterials(found->second.materials, found->second.count);  // the model's, if so, is replaced below
    }
    found->second = {file, table.materials, table.count};
    model->mtls = table.materials;
    model->nmtls = table.count;
    table.materials = nullptr;
    cache.unread = false;
}

// Gives the model the counts of the whole file.
void setCounts(GlmModel* model, const uint64_t (&elements)[3], uint64_t triangles)
{
    model->nverts = static_cast<unsigned int>(elements[kVertex]);
    model->nuvs = static_cast<unsigned int>(elements[kTexture]);
    model->nnorms = static_cast<unsigned int>(elements[kNormal]);
    model->ntris = static_cast<unsigned int>(triangles);
}

[[noreturn]] void failTooMany(const GlmModel* model)
{
    fail(stderr, 1, "glmReadOBJ() failed: too many elements in data file \"%s\".\n", model->path);
}

// In file order, what the notes of the parts say before the elements can be
// judged: the material libraries, read as their mtllib lines come, so that
// usemtl lines anywhere find the last one's materials; the groups, created
// as their first g line comes; and the first failure of parsing, reported
// once the lines before it have been applied.
void applyLibrariesAndGroups(GlmModel* model, LibraryCache& libraries, std::vector<Part>& parts, const FileText& text,
                             unsigned int options)
{
    std::unordered_map<std::string_view, GlmGroup*> groups;  // keys are the groups' own names
    GlmGroup* group = addGroup(model, "default");
    groups.emplace(group->name, group);
    for (Part& part : parts) {
        part.group = group;
        for (Event& event : part.events) {
            if (event.kind == Event::kLibrary) {
                useLibrary(libraries, event, options);
            } else if (event.kind == Event::kGroup) {
                auto found = groups.find(event.name);
                if (found == groups.end()) {
                    GlmGroup* added = addGroup(model, event.name.c_str());
                    found = groups.emplace(added->name, added).first;
                }
                group = event.group = found->second;
            }
        }
        if (part.failure.stream) {
            warnMissed(libraries, text);
            failAsKept(part.failure);
        }
    }
    warnMissed(libraries, text);
    for (const Part& part : parts) {
        if (part.tooMany) failTooMany(model);
    }
}

// The first index in file order outside the final counts, if any: the
// first note of each kind beyond its count, and the first below 1.
struct IndexFailure {
    IndexNote note;
    Kind kind = kVertex;
};

IndexFailure findIndexFailure(const GlmModel* model, const std::vector<Part>& parts)
{
    const uint64_t counts[3] = {model->nverts, model->nuvs, model->nnorms};
    IndexFailure first;
    for (const Part& part : parts) {
        if (part.below.offset < first.note.offset) first = {part.below, part.belowKind};
        for (int kind = kVertex; kind <= kNormal; kind++) {
            const std::vector<IndexNote>& notes = part.beyond[kind];
            const auto beyond = std::upper_bound(notes.begin(), notes.end(), counts[kind],
                                                 [](uint64_t count, const IndexNote& note) { return count < note.value; });
            if (beyond != notes.end() && beyond->offset < first.note.offset) first = {*beyond, static_cast<Kind>(kind)};
        }
        if (first.note.offset != kNowhere) break;  // later parts lie later in the file
    }
    return first;
}

[[noreturn]] void failIndex(const GlmModel* model, const FileText& text, const IndexFailure& failure)
{
    if (text.changed()) failChanged(model);
    const std::string written = text.bytesAt(failure.note.offset, failure.note.length);
    fail(stderr, 1, "glmReadOBJ() failed: %s index %.*s out of range in data file \"%s\", line %zu.\n",
         kKindName[failure.kind], static_cast<int>(written.size()), written.data(), model->path, text.lineAt(failure.note.offset));
}

// In file order, up to the first index out of range, the groups' materials
// from the final table, with the messages of the lookups: a usemtl line
// gives the current group its material, and a g line gives the group it
// enters the current material. When the library named last was not read,
// every usemtl line gives material 0 without a message: the library's
// absence says it once.
void applyMaterials(GlmModel* model, const std::vector<Part>& parts, uint64_t until, bool unread)
{
    MaterialIndex materials;
    bool indexed = false;
    GlmGroup* group = parts.front().group;
    unsigned int material = 0;
    for (const Part& part : parts) {
        for (const Event& event : part.events) {
            if (event.offset >= until) return;
            if (event.kind == Event::kGroup) {
                group = event.group;
                group->material = material;
            } else if (event.kind == Event::kMaterial && unread) {
                group->material = material = 0;
            } else if (event.kind == Event::kMaterial) {
                if (!indexed) {
                    materials.build(model->mtls, model->nmtls);
                    indexed = true;
                }
                material = materials.find(event.name.c_str());
                group->material = material;
            }
        }
    }
}

// Sizes every group's list from the g lines' notes, in file order: where
// each part's first triangle and each g line's first goes in its group's
// list. Lists that threads fill get large pages, as the arrays parts
// fill; large lists that one thread fills are backed before it fills them
// (a call for each small one would cost more than it saves).
void sizeGroupLists(GlmModel* model, std::vector<Part>& parts, unsigned int threads)
{
    GlmGroup* group = parts.front().group;
    uint64_t from = 0;  // the current group's first triangle since it was entered
    for (Part& part : parts) {
        group->ntris += static_cast<unsigned int>(part.firstTriangle - from);
        from = part.firstTriangle;
        part.base = group->ntris;
        for (Event& event : part.events) {
            if (event.kind != Event::kGroup) continue;
            group->ntris += static_cast<unsigned int>(event.triangle - from);
            from = event.triangle;
            group = event.group;
            event.base = group->ntris;
        }
    }
    group->ntris += static_cast<unsigned int>(model->ntris - from);
    for (GlmGroup* g = model->grps; g; g = g->next) {
        if (threads > 1) {
            g->tris = allocateToFill<unsigned int>(g->ntris);
            continue;
        }
        g->tris = allocateArray<unsigned int>(g->ntris, "glmReadOBJ");  // small pages, as the arrays that grow
        const auto list = reinterpret_cast<uintptr_t>(g->tris);
        const size_t bytes = size_t{g->ntris} * sizeof(unsigned int);
        if (bytes >= kBackedFrom) backMemory(list, list + bytes);
    }
}

// Fills the groups' lists with the positions of one part's triangles, and
// makes the part's vertices white when the model has colours and the part
// gave none.
void fillGroupLists(const Part& part, GlmModel* model) noexcept
{
    if (model->colors && !part.coloured) {
        std::fill(model->colors + 3 * (part.first[kVertex] + 1), model->colors + 3 * (part.first[kVertex] + part.counted[kVertex] + 1), 1.0f);
    }
    GlmGroup* group = part.group;
    unsigned int at = part.base;
    uint64_t triangle = part.firstTriangle;
    const auto fillTo = [&](uint64_t end) {
        for (; triangle < end; triangle++) group->tris[at++] = static_cast<unsigned int>(triangle);
    };
    for (const Event& event : part.events) {
        if (event.kind != Event::kGroup) continue;
        fillTo(event.triangle);
        group = event.group;
        at = event.base;
    }
    fillTo(part.firstTriangle + part.triangles);
}

// The objects the o lines name, in order of their first o line, each with
// its runs of triangles: from an o line to the next o line of another
// object. An object's first o line always begins a run, so that an object
// without triangles keeps its place; a later one begins a run only where
// triangles follow it, and goes on with the object's last run where
// nothing stands between them.
void makeObjects(GlmModel* model, const std::vector<Part>& parts)
{
    struct Building {
        const std::string* name;
        std::vector<GlmObjectRun> runs;
    };
    std::vector<Building> objects;
    std::unordered_map<std::string_view, size_t> byName;
    size_t current = SIZE_MAX;
    size_t lastKept = SIZE_MAX;  // the object whose run was kept last
    uint64_t runFirst = 0;
    bool firstRun = false;
    const auto endRun = [&](uint64_t end) {
        if (current == SIZE_MAX || (end == runFirst && !firstRun)) return;
        objects[current].runs.push_back({static_cast<unsigned int>(runFirst), static_cast<unsigned int>(end - runFirst)});
        lastKept = current;
    };
    for (const Part& part : parts) {
        for (const Event& event : part.events) {
            if (event.kind != Event::kObject) continue;
            const auto [found, added] = byName.try_emplace(event.name, objects.size());
            if (added) objects.push_back({&event.name, {}});
            if (found->second == current) continue;
            endRun(event.triangle);
            current = found->second;
            runFirst = event.triangle;
            std::vector<GlmObjectRun>& runs = objects[current].runs;
            if (lastKept == current && runs.back().first + uint64_t{runs.back().count} == runFirst) {
                runFirst = runs.back().first;  // only runs dropped since: one run still
                runs.pop_back();
            }
            firstRun = runs.empty();
        }
    }
    endRun(model->ntris);
    if (objects.empty()) return;
    if (objects.size() > UINT32_MAX) failTooMany(model);
    for (const Building& object : objects) {
        if (object.runs.size() > UINT32_MAX) failTooMany(model);
    }

    model->objects = allocateArray<GlmObject>(objects.size(), "glmReadOBJ");
    model->nobjects = static_cast<unsigned int>(objects.size());
    for (size_t i = 0; i < objects.size(); i++) {
        GlmObject& object = model->objects[i];
        object.name = copyString(objects[i].name->c_str(), "glmReadOBJ");
        object.runs = allocateArray<GlmObjectRun>(objects[i].runs.size(), "glmReadOBJ");
        object.nruns = static_cast<unsigned int>(objects[i].runs.size());
        std::copy(objects[i].runs.begin(), objects[i].runs.end(), object.runs);
    }
}

// One warning for each keyword a lenient read skipped, in the order their
// first statements come: where the first stands, and how many there were.
void warnSkipped(const GlmModel* model, const FileText& text, const std::vector<Part>& parts)
{
    SkippedNotes all;
    std::vector<std::pair<uint64_t, const std::string*>> firsts;  // in file order
    for (const Part& part : parts) {
        for (const auto& [keyword, note] : part.skipped) {
            const auto [found, added] = all.try_emplace(keyword, note);
            if (added) firsts.emplace_back(note.offset, &found->first);
            else found->second.count += note.count;  // a later part: the first stays
        }
    }
    if (firsts.empty()) return;
    std::sort(firsts.begin(), firsts.end());
    std::vector<uint64_t> offsets;
    offsets.reserve(firsts.size());
    for (const auto& first : firsts) offsets.push_back(first.first);
    const std::vector<size_t> lines = text.linesAt(offsets);
    for (size_t i = 0; i < firsts.size(); i++) {
        const uint64_t count = all.at(*firsts[i].second).count;
        warn(stderr, "%s:%zu: %llu \"%s\" statement%s skipped\n", model->path, lines[i], static_cast<unsigned long long>(count),
             firsts[i].second->c_str(), count == 1 ? "" : "s");
    }
}

// Gives every array exactly the size of what it holds, and every array that
// holds nothing one zeroed element, as arrays sized by a count are.
template <typename T>
void fitArray(T*& array, size_t count)
{
    if (!array) {
        array = allocateArray<T>(std::max<size_t>(count, 1), "glmReadOBJ");
    } else if (T* fitted = static_cast<T*>(std::realloc(array, std::max<size_t>(count, 1) * sizeof(T)))) {
        array = fitted;
    }
}

// Everything after the parts are parsed, on the calling thread but for the
// groups' lists, which threads threads fill: the notes applied in file
// order, the first failure reported, the groups' lists made. Notes of a
// file that changed while it was read are not the file's: no library they
// name is read, and no failure they hold is reported but the change.
void mergeParts(GlmModel* model, const FileText& text, std::vector<Part>& parts, unsigned int threads, unsigned int options)
{
    if (text.changed()) failChanged(model);
    LibraryCache libraries(model);
    applyLibrariesAndGroups(model, libraries, parts, text, options);
    const IndexFailure failure = findIndexFailure(model, parts);
    applyMaterials(model, parts, failure.note.offset, libraries.unread && model->mtllib);
    if (failure.note.offset != kNowhere) failIndex(model, text, failure);
    sizeGroupLists(model, parts, threads);
    workOnParts(parts, threads, [model](Part& part) { fillGroupLists(part, model); });
    makeObjects(model, parts);
    if (text.changed()) failChanged(model);
    warnSkipped(model, text, parts);
}

// Releases a partly read model when reading fails.
struct ReleaseModel {
    void operator()(GlmModel* model) const { glmReleaseModel(model); }
};

// Opens path for reading through windows of window bytes.
void openText(FileText& text, const char* path, size_t window)
{
    if (!text.open(path, "glmReadOBJ", window)) {
        fail(stderr, 1, "glmReadOBJ() failed: can't open data file \"%s\".\n", path);
    }
}

// A new model of path with nothing read yet, released if reading fails.
std::unique_ptr<GlmModel, ReleaseModel> newModel(const char* path)
{
    std::unique_ptr<GlmModel, ReleaseModel> model(allocateArray<GlmModel>(1, "glmReadOBJ"));
    model->path = copyString(path, "glmReadOBJ");
    return model;
}

// ---- Reading ----------------------------------------------------------------------

// Reads the OBJ file open as text on this thread, as one part, into arrays
// that grow, with the GLM_READ_ options; pause, when given, runs when
// reading first comes to the end of the text held.
GlmModel* readOnce(const char* path, FileText& text, unsigned int options, void (*pause)(void*), void* user)
{
    auto model = newModel(path);
    std::vector<Part> parts(1);
    Part& whole = parts.front();
    whole.to = static_cast<uint64_t>(text.identity().st_size);
    ObjReader reader(model.get(), text, whole);
    reader.growing = true;
    reader.lenient = options & GLM_READ_LENIENT;
    // Space at first for what the file may hold, up to 4 MiB: space not
    // written takes no memory, and a large array that begins large moves
    // less often while it grows.
    reader.firstSpace = std::clamp<uint64_t>(static_cast<uint64_t>(text.identity().st_size), 4096, uint64_t{4} << 20);
    text.pauseAtFirstEnd(pause, user);
    keepingFailures(whole, [&] {
        reader.at = text.start();
        parsePart(reader);
    });
    setCounts(model.get(), reader.elements, reader.triangles);
    fitArray(model->vertices, 3 * (size_t{model->nverts} + 1));
    if (model->normals) fitArray(model->normals, 3 * (size_t{model->nnorms} + 1));
    if (model->uvs) fitArray(model->uvs, 2 * (size_t{model->nuvs} + 1));
    if (model->colors) fitArray(model->colors, 3 * (size_t{model->nverts} + 1));
    fitArray(model->tris, model->ntris);
    mergeParts(model.get(), text, parts, 1, options);
    return model.release();
}

// Reads an OBJ file through windows of window bytes, with the GLM_READ_
// options; pause, when given, runs when reading first comes to the end of
// the text held.
GlmModel* readObj(const char* path, size_t window, unsigned int options, void (*pause)(void*), void* user)
{
    return guard<GlmModel*>("glmReadOBJ", nullptr, [&] {
        FileText text;
        openText(text, path, window);
        return readOnce(path, text, options, pause, user);
    });
}

// Gives each part its place in the model's arrays from the counts of the
// parts before it; false when the counts of the whole file are more than
// the model's counts hold.
bool placeParts(std::vector<Part>& parts, uint64_t (&elements)[3], uint64_t& triangles)
{
    for (Part& part : parts) {
        for (int kind = kVertex; kind <= kNormal; kind++) {
            part.first[kind] = elements[kind];
            elements[kind] += part.counted[kind];
        }
        part.firstTriangle = triangles;
        triangles += part.countedTriangles;
    }
    return std::max({elements[kVertex], elements[kTexture], elements[kNormal], triangles}) <= kMostElements;
}

// Allocates the model's arrays for its counts.
void allocateArrays(GlmModel* model)
{
    model->vertices = allocateToFill<float>(3 * (size_t{model->nverts} + 1));
    model->tris = allocateToFill<GlmTriangle>(model->ntris);
    if (model->nnorms) model->normals = allocateToFill<float>(3 * (size_t{model->nnorms} + 1));
    if (model->nuvs) model->uvs = allocateToFill<float>(2 * (size_t{model->nuvs} + 1));
}

// Reads path as glmReadOBJ does, on up to threads threads, each reading its
// parts of about partBytes bytes (their starts looked for within search
// bytes of each planned cut) through windows of its own; a file smaller
// than smallest, one that is not regular, or one of more elements than the
// counts hold, is read on this thread alone; with the GLM_READ_ options.
// between, when given, runs after the counting scan, before the parts are
// parsed.
GlmModel* readInParts(const char* path, unsigned int threads, uint64_t partBytes, uint64_t search, size_t window,
                      uint64_t smallest, unsigned int options, void (*between)(void*), void* user)
{
    return guard<GlmModel*>("glmReadOBJ", nullptr, [&] {
        FileText text;
        openText(text, path, window);
        const uint64_t size = static_cast<uint64_t>(text.identity().st_size);
        if (!text.inWindows() || size < smallest) return readOnce(path, text, options, between, user);

        std::vector<Part> parts = planParts(text.descriptor(), size, partBytes, search);
        const size_t threadWindow = std::clamp(kAllWindows / threads, window / 256 + 1, window);
        workOnParts(parts, threads, [&](Part& part) { countPart(part, text, threadWindow); });
        uint64_t elements[3] = {};
        uint64_t triangles = 0;
        if (!placeParts(parts, elements, triangles)) return readOnce(path, text, options, between, user);
        auto model = newModel(path);
        setCounts(model.get(), elements, triangles);
        allocateArrays(model.get());
        if (between) between(user);
        std::atomic<float*> colours{nullptr};
        const bool lenient = options & GLM_READ_LENIENT;
        workOnParts(parts, threads, [&](Part& part) { parsePartInPlace(part, model.get(), text, threadWindow, lenient, colours); });
        model->colors = colours.load();
        mergeParts(model.get(), text, parts, threads, options);
        return model.release();
    });
}

} // namespace

GlmModel* glmReadOBJ(const char* path)
{
    return readObj(path, kReadWindow, 0, nullptr, nullptr);
}

GlmModel* glmReadOBJParallel(const char* path, unsigned int threads)
{
    return glmReadOBJWith(path, threads, 0);
}

GlmModel* glmReadOBJWith(const char* path, unsigned int threads, unsigned int options)
{
    threads = threadsFor(threads);
    if (threads == 1) return readObj(path, kReadWindow, options, nullptr, nullptr);
    // Four parts a thread, so that one slow part does not keep the others waiting.
    struct stat file;
    const uint64_t size = stat(path, &file) == 0 && file.st_size > 0 ? static_cast<uint64_t>(file.st_size) : 0;
    const uint64_t partBytes = std::max<uint64_t>(kReadWindow, size / (uint64_t{4} * threads));
    return readInParts(path, threads, partBytes, kStartSearch, kReadWindow, kParallelFrom, options, nullptr, nullptr);
}

size_t glm_internal::readWindowBytes()
{
    return kReadWindow;
}

GlmModel* glm_internal::readObjPausing(const char* path, size_t window, void (*pause)(void*), void* user)
{
    return readObj(path, window, 0, pause, user);
}

GlmModel* glm_internal::readObjInParts(const char* path, unsigned int threads, size_t partBytes, size_t search,
                                       size_t window, void (*between)(void*), void* user, unsigned int options)
{
    assert(threads >= 1 && partBytes >= 1 && search >= 1 && window >= 1);
    return readInParts(path, threads, partBytes, search, window, 0, options, between, user);
}

size_t glm_internal::partStartSearchBytes()
{
    return kStartSearch;
}

std::vector<uint64_t> glm_internal::partStarts(const char* path, size_t partBytes, size_t search)
{
    assert(partBytes >= 1 && search >= 1);
    std::vector<uint64_t> starts;
    const int file = open(path, O_RDONLY | O_CLOEXEC);
    struct stat info;
    if (file >= 0 && fstat(file, &info) == 0 && S_ISREG(info.st_mode)) {
        for (const Part& part : planParts(file, static_cast<uint64_t>(info.st_size), partBytes, search)) starts.push_back(part.from);
    }
    if (file >= 0) close(file);
    return starts;
}
