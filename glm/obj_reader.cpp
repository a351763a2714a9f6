// The OBJ reader. On one thread it reads a file once, into arrays that grow
// as it goes, and checks the indices of the faces against the final counts
// at the end. On several, a counting pass over the file's parts sizes every
// array once and a filling pass fills them, and neither trusts the other.
// See glm.h for the interface.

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
#include <thread>
#include <unordered_map>
#include <vector>

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "glm/materials.h"
#include "glm/read_seam.h"
#include "glm/text.h"

using namespace glm_detail;

namespace {

// Asks for large pages where array spans them: that saves most of the page
// faults of filling a large model.
void adviseLargePages(void* array, size_t bytes)
{
    constexpr uintptr_t kLargePage = uintptr_t{2} << 20;
    const uintptr_t first = (reinterpret_cast<uintptr_t>(array) + kLargePage - 1) & ~(kLargePage - 1);
    const uintptr_t last = (reinterpret_cast<uintptr_t>(array) + bytes) & ~(kLargePage - 1);
    if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE); // NOLINT(performance-no-int-to-ptr): page-aligned address
}

// A zero-filled array of count elements that the filling pass will fill.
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
    GlmModel* model;
    std::unordered_map<std::string, Library> libraries;
};

// A group with the number of triangles its list has room for: what the
// counting pass sized it for, which the filling pass never goes beyond, or,
// reading once, what it holds so far.
struct GroupSlot {
    GlmGroup* group;
    unsigned int room;
    uint32_t enteredAfter = 0;  // reading once: the usemtl lines before the last g line noted for it
};

// What a parallel read's counting pass notes of one part of the file, in
// file order, for the calling thread to apply in file order: a group
// entered, a material used, a material library named.
struct Event {
    enum Kind : char { kGroup, kMaterial, kLibrary } kind;
    std::string name;
    uint64_t offset;  // of the line's keyword in the file
};

// The triangles one part of the file gives one group, from the part's start
// or a g line to the next: their place in the group's list (base) and how
// many of them are stored so far (filling).
struct Run {
    GlmGroup* group = nullptr;
    uint64_t triangles = 0;
    unsigned int base = 0;
    unsigned int filled = 0;
};

// A part of the file that one thread reads in each pass: from a line's
// start, where no face goes on, to the next part's start.
struct Part {
    uint64_t from, to;
    uint64_t counted[3] = {};  // vertices, texture coordinates, normals
    uint64_t triangles = 0;
    std::vector<Event> events;
    std::vector<Run> runs;     // the group current at from, then one per group event
    uint64_t firstMet[3] = {}; // elements of each kind before the part
    uint64_t firstTriangle = 0;
    size_t run = 0;            // the run being filled
    Failure failure;           // the first failure met in the part, if any
    uint64_t failedAt = 0;     // where in the file it was met
};

// What the two passes over an OBJ file share: where they are, the group and
// material faces go to, and how many elements of each kind they have met.
struct ObjReader {
    ObjReader(GlmModel* target, FileText& source) : model(target), text(source), libraries(target) {}

    GlmModel* model;
    FileText& text;
    Cursor at{};
    GlmGroup* group = nullptr;
    unsigned int room = 0;     // triangles the current group's list holds (filling)
    unsigned int* filled = nullptr;  // how many it holds so far (filling)
    unsigned int material = 0;
    uint64_t met[3] = {};      // vertices, texture coordinates, normals so far
    uint64_t limit[3] = {};    // what met may reach (filling)
    uint64_t triangles = 0;    // triangles so far
    Part* part = nullptr;      // the part a thread of a parallel read reads, else null
    NameBuffer name;
    // The groups by name, so that a file of many groups is not read in
    // quadratic time; keys are the groups' own names.
    std::unordered_map<std::string_view, GroupSlot> groups;
    LibraryCache libraries;
    MaterialIndex materials;   // of the final table, built at the first usemtl
    bool materialsIndexed = false;

    // Reading once: how many elements of each kind, element 0 included, and
    // triangles the arrays have room for; the current group's slot; the
    // largest index of each kind a face gave (one below 1 counts as larger
    // than any); and, from the first usemtl line on, the groups' material
    // changes in file order, for when the final material table is known: a
    // usemtl line, and a g line entering a group (once between two usemtl
    // lines, since entering it again would change nothing).
    uint64_t capacity[3] = {};
    uint64_t triangleCapacity = 0;
    uint64_t firstRoom = 0;    // bytes an array takes at first
    GroupSlot* slot = nullptr;
    uint64_t largest[3] = {};
    struct MaterialChange {
        GlmGroup* group;  // the group a g line entered, or a usemtl line's
        uint32_t name;    // a usemtl line's name, 1 + its place in names; 0 for a g line
    };
    std::vector<MaterialChange> changes;
    std::unordered_map<std::string, uint32_t> nameIds;  // the names usemtl lines give, to their place
    std::vector<const char*> names;
    uint32_t usemtlLines = 0;
};

// The filling pass has met a file other than the one the counting pass
// sized the model for.
[[noreturn]] void failChanged(const ObjReader& reader)
{
    fail(stderr, 1, "glmReadOBJ() failed: data file \"%s\" changed while it was read.\n", reader.model->path);
}

// A line whose keyword the reader does not know among those it keeps; in a
// file that changed while it was read, that is what the message says.
[[noreturn]] void failUnknownToken(const ObjReader& reader, std::string_view token)
{
    if (reader.text.changed()) failChanged(reader);
    fail(stdout, 1, "glmFirstPass(): Unknown token \"%.*s\".\n", static_cast<int>(token.size()), token.data());
}

// The kind of element a v, vt or vn line gives; any other v token fails.
Kind elementKind(const ObjReader& reader, std::string_view token)
{
    if (token.size() == 1) return kVertex;
    if (token[1] == 'n') return kNormal;
    if (token[1] == 't') return kTexture;
    failUnknownToken(reader, token);
}

void useLibraryOfLine(ObjReader& reader, const char* name);

// Makes the library the rest of an mtllib line names the model's, reading it.
void useLibraryLine(ObjReader& reader)
{
    char* name = copyName(nameIn(readRestOfLine(reader.at)), "glmReadOBJ");
    std::free(reader.model->mtllib);
    reader.model->mtllib = name;
    useLibraryOfLine(reader, name);
}

// Makes the group a g line names the current one, from the rest of that
// line; the counting pass creates it when it is new.
void enterGroupOfLine(ObjReader& reader, bool create)
{
    const char* name = reader.name.hold(readRestOfLine(reader.at), "glmReadOBJ");
    auto found = reader.groups.find(name);
    if (found == reader.groups.end()) {
        if (!create) failChanged(reader);
        GlmGroup* group = addGroup(reader.model, name);
        found = reader.groups.emplace(group->name, GroupSlot{group, 0}).first;
    }
    reader.group = found->second.group;
    reader.room = found->second.room;
    reader.filled = &reader.group->ntris;
}

// Makes run the one the filling pass stores triangles in.
void enterRun(ObjReader& reader, Run& run)
{
    reader.group = run.group;
    reader.filled = &run.filled;
    reader.room = run.base + static_cast<unsigned int>(run.triangles);
}

// Moves a part's filling to its next run, at a g line that must name the
// group the counting pass found there.
void enterRunOfLine(ObjReader& reader)
{
    Part& part = *reader.part;
    const char* name = reader.name.hold(readRestOfLine(reader.at), "glmReadOBJ");
    if (++part.run == part.runs.size() || std::strcmp(part.runs[part.run].group->name, name) != 0) failChanged(reader);
    enterRun(reader, part.runs[part.run]);
}

// Notes a g, usemtl or mtllib line of a part, its keyword at keyword and
// its name, for the calling thread; a g line begins a run.
void noteEvent(ObjReader& reader, Event::Kind kind, const char* keyword, std::string_view name)
{
    Part& part = *reader.part;
    part.events.push_back({kind, reader.name.hold(name, "glmReadOBJ"), reader.text.offsetOf(keyword)});
    if (kind == Event::kGroup) part.runs.emplace_back();
}

// The next token to dispatch; empty at the end of the file.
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

// Finds the corners of a face one after another: the tokens that begin with
// an integer, over line ends too, up to the first token that does not,
// where it leaves the cursor for the next dispatch (or at the end of the
// text). The counting pass finds corners through here; the filling pass
// walks the same tokens one by one, and the two agree on where a face
// ends. With SSE2 it looks at 32 bytes at once, and goes on over a token
// "f" that begins the next face, as the dispatch would, so that a run of
// faces is one scan.
class CornerScanner {
public:
    // cursor stands at a token boundary: a blank, a token's start or the end.
    CornerScanner(Cursor& cursor, FileText& file) : at(cursor), text(file) {}

    // How many triangles the face makes, with the faces that follow it.
    uint64_t triangles()
    {
#if VELMORA_GLM_SSE2
        while (!ended) scanChunk();
#else
        for (; atCorner(at, text); corners++) takeToken(at);
#endif
        endFace();
        return triangleCount;
    }

private:
    void endFace()
    {
        if (corners >= 3) triangleCount += corners - 2;
        corners = 0;
    }

#if VELMORA_GLM_SSE2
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

// One face corner's indices as written: v, v/t, v/t/n or v//n, read as C's
// "%d/%d/%d" would, so that a part which does not read ends the corner.
struct Corner {
    long long index[3] = {};
    const char* text[3] = {};  // where each index that reads is written; null for the others
    bool doubleSlash = false;  // v//..., the vertex//normal form
};

// Parses an index at p as parseIndex does, knowing that the one at earlier
// (earlierEnd its end) reads as earlierValue: many corners repeat their
// vertex index ("7/7/7"), and the same bytes ending the same way read the
// same, so a comparison spares a conversion.
[[gnu::always_inline]] inline const char* parseIndexAfter(const char* p, const char* end, const char* earlier,
                                                          const char* earlierEnd, long long earlierValue, long long& value)
{
    const ptrdiff_t length = earlierEnd - earlier;  // at least 1, and earlier < p
    if (kWordDigits && length < 8 && end - p >= 8) {
        const uint64_t bytes = (uint64_t{1} << (8 * length)) - 1;
        if (((wordAt(p) ^ wordAt(earlier)) & bytes) == 0 && !isDigit(p[length])) {
            value = earlierValue;
            return p + length;
        }
    }
    return parseIndex(p, end, value);
}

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

// An index beyond the counts may come of a file that changed since they
// were taken: that is then what the message says.
[[noreturn]] void rejectIndex(const ObjReader& reader, Kind kind, const char* text)
{
    if (reader.text.changed()) failChanged(reader);
    long long ignored;
    const char* after = parseIndex(text, reader.at.end, ignored);
    fail(stderr, 1, "glmReadOBJ() failed: %s index %.*s out of range in data file \"%s\", line %zu.\n",
         kKindName[kind], static_cast<int>(after - text), text, reader.model->path, reader.text.lineAt(text));
}

// The 1-based index stored for one part of a corner, 0 when the corner does
// not give it. A negative index counts back from the last element met
// before the face; one outside 1 ... count (the final count) ends the reading.
unsigned int resolveIndex(const ObjReader& reader, const Corner& corner, Kind kind, unsigned int count)
{
    const char* text = corner.text[kind];
    if (!text) return 0;
    const long long written = corner.index[kind];
    const long long index = written < 0 ? static_cast<long long>(reader.met[kind]) + 1 + written : written;
    if (index < 1 || index > count) rejectIndex(reader, kind, text);
    return static_cast<unsigned int>(index);
}

// A corner's vertex, texture coordinate and normal index.
struct CornerIndices {
    unsigned int v, t, n;
};

// Stores the triangle (a, b, c) in the next triangle position and the
// current group, where the counting pass left room for it. The groups' room
// adds up to ntris, so no group within its room takes a triangle beyond it.
void storeTriangle(ObjReader& reader, const CornerIndices& a, const CornerIndices& b, const CornerIndices& c)
{
    GlmModel* model = reader.model;
    if (*reader.filled == reader.room) failChanged(reader);
    GlmTriangle& triangle = model->tris[reader.triangles];
    triangle.vi[0] = a.v, triangle.vi[1] = b.v, triangle.vi[2] = c.v;
    triangle.ti[0] = a.t, triangle.ti[1] = b.t, triangle.ti[2] = c.t;
    triangle.ni[0] = a.n, triangle.ni[1] = b.n, triangle.ni[2] = c.n;
    reader.group->tris[(*reader.filled)++] = static_cast<unsigned int>(reader.triangles++);
}

// Reads a face and stores it as a fan of triangles around its first corner.
// Its corners are the tokens that begin with an integer, as the counting
// pass's scanner finds them, walked here one token after another: the
// indices are read where the walk stands, so no byte is looked at twice.
[[gnu::always_inline]] inline void fillFace(ObjReader& reader)
{
    Cursor& at = reader.at;
    const GlmModel* model = reader.model;
    Form form{};
    CornerIndices first{}, previous{};
    for (uint64_t corners = 0; atCorner(at, reader.text); corners++) {
        const Corner corner = readCorner(at);
        if (corners == 0) form = formOf(corner, at);
        const CornerIndices current = {
            resolveIndex(reader, corner, kVertex, model->nverts),
            form.texture ? resolveIndex(reader, corner, kTexture, model->nuvs) : 0,
            form.normal ? resolveIndex(reader, corner, kNormal, model->nnorms) : 0,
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
[[gnu::always_inline]] inline bool nextElementLine(ObjReader& reader, Kind& kind)
{
    Cursor& at = reader.at;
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

// Releases a partly read model when reading fails.
struct ReleaseModel {
    void operator()(GlmModel* model) const { glmReleaseModel(model); }
};

// The counting pass over the text at the cursor: counts every kind of
// element and sizes the groups' triangle lists; it creates the groups and
// reads the material libraries, or, in a part, notes them.
void countText(ObjReader& reader)
{
    for (std::string_view token; !(token = nextToken(reader)).empty();) {
        switch (token[0]) {
        case 'v': {
            Kind kind = elementKind(reader, token);
            do {
                reader.met[kind]++;
                skipLine(reader.at);
            } while (nextElementLine(reader, kind));
            break;
        }
        case 'f': {
            const uint64_t triangles = CornerScanner(reader.at, reader.text).triangles();
            reader.triangles += triangles;
            if (reader.part) reader.part->runs.back().triangles += triangles;
            else reader.group->ntris += static_cast<unsigned int>(triangles);
            break;
        }
        case 'g':
            if (reader.part) noteEvent(reader, Event::kGroup, token.data(), readRestOfLine(reader.at));
            else enterGroupOfLine(reader, true);
            break;
        case 'u':
            if (reader.part) noteEvent(reader, Event::kMaterial, token.data(), nameIn(readRestOfLine(reader.at)));
            else skipLine(reader.at);  // applied while filling
            break;
        case 'm':
            if (reader.part) noteEvent(reader, Event::kLibrary, token.data(), nameIn(readRestOfLine(reader.at)));
            else useLibraryLine(reader);
            break;
        default:  // comments and what the model does not keep
            skipLine(reader.at);
        }
    }
}

// Gives the model the counts of the whole file: vertices, texture
// coordinates and normals in met, and triangles.
void setCounts(GlmModel* model, const uint64_t (&met)[3], uint64_t triangles)
{
    if (met[kVertex] > kMostElements || met[kTexture] > kMostElements || met[kNormal] > kMostElements
        || triangles > kMostElements) {
        fail(stderr, 1, "glmReadOBJ() failed: too many elements in data file \"%s\".\n", model->path);
    }
    model->nverts = static_cast<unsigned int>(met[kVertex]);
    model->nuvs = static_cast<unsigned int>(met[kTexture]);
    model->nnorms = static_cast<unsigned int>(met[kNormal]);
    model->ntris = static_cast<unsigned int>(triangles);
}

// Allocates the model's arrays for its counts.
void allocateArrays(GlmModel* model)
{
    model->vertices = allocateToFill<float>(3 * (size_t{model->nverts} + 1));
    model->tris = allocateToFill<GlmTriangle>(model->ntris);
    if (model->nnorms) model->normals = allocateToFill<float>(3 * (size_t{model->nnorms} + 1));
    if (model->nuvs) model->uvs = allocateToFill<float>(2 * (size_t{model->nuvs} + 1));
}

// The material named name, through an index of the final table.
unsigned int materialNamed(ObjReader& reader, const char* name)
{
    if (!reader.materialsIndexed) {
        reader.materials.build(reader.model->mtls, reader.model->nmtls);
        reader.materialsIndexed = true;
    }
    return reader.materials.find(name);
}

// The filling pass over the text at the cursor: fills what the counting
// pass sized, up to the limits; a part leaves the materials to the calling
// thread.
void fillText(ObjReader& reader)
{
    GlmModel* model = reader.model;
    for (std::string_view token; !(token = nextToken(reader)).empty();) {
        switch (token[0]) {
        case 'v': {
            // Any other second letter ended the counting pass: not this file.
            if (token.size() > 1 && token[1] != 'n' && token[1] != 't') failChanged(reader);
            Kind kind = token.size() == 1 ? kVertex : token[1] == 'n' ? kNormal : kTexture;
            do {
                if (kind == kVertex) {
                    if (reader.met[kVertex] == reader.limit[kVertex]) failChanged(reader);
                    readLineNumbers(reader.at, model->vertices + 3 * ++reader.met[kVertex], 3);
                } else if (kind == kNormal) {
                    if (reader.met[kNormal] == reader.limit[kNormal]) failChanged(reader);
                    readLineNumbers(reader.at, model->normals + 3 * ++reader.met[kNormal], 3);
                } else {
                    if (reader.met[kTexture] == reader.limit[kTexture]) failChanged(reader);
                    readLineNumbers(reader.at, model->uvs + 2 * ++reader.met[kTexture], 2);
                }
            } while (nextElementLine(reader, kind));
            break;
        }
        case 'f':
            fillFace(reader);
            break;
        case 'g':
            if (reader.part) {
                enterRunOfLine(reader);
                break;
            }
            enterGroupOfLine(reader, false);
            reader.group->material = reader.material;
            break;
        case 'u':
            if (reader.part) {
                skipLine(reader.at);
                break;
            }
            reader.material = materialNamed(reader, reader.name.hold(nameIn(readRestOfLine(reader.at)), "glmReadOBJ"));
            reader.group->material = reader.material;
            break;
        default:  // comments, mtllib (read while counting) and what the model does not keep
            skipLine(reader.at);
        }
    }

    // Every array the counting pass sized is full, or the file changed.
    if (!std::equal(std::begin(reader.met), std::end(reader.met), std::begin(reader.limit))) failChanged(reader);
}

// The filling pass of one thread: reads the file again and fills what the
// counting pass sized.
void fillObj(ObjReader& reader)
{
    GlmModel* model = reader.model;
    const GroupSlot& fallback = reader.groups.find("default")->second;
    reader.group = fallback.group;
    reader.room = fallback.room;
    reader.filled = &reader.group->ntris;
    reader.material = 0;
    std::fill(std::begin(reader.met), std::end(reader.met), 0);
    reader.limit[kVertex] = model->nverts;
    reader.limit[kTexture] = model->nuvs;
    reader.limit[kNormal] = model->nnorms;
    reader.triangles = 0;
    fillText(reader);

    // Every list the counting pass sized is full, or the file changed.
    if (reader.triangles != model->ntris) failChanged(reader);
    for (const auto& [name, slot] : reader.groups) {
        if (slot.group->ntris != slot.room) failChanged(reader);
    }
}

// Gives the model the table of the library an mtllib line names: the one
// this call read before when the same path names the same, unchanged,
// regular file, else one read anew. The groups have no materials yet.
void useLibraryOfLine(ObjReader& reader, const char* name)
{
    GlmModel* model = reader.model;
    Owned<char> path(libraryPath(model, name));
    auto& libraries = reader.libraries.libraries;
    auto found = libraries.find(path.get());
    struct stat now;
    if (found != libraries.end() && S_ISREG(found->second.file.st_mode) && stat(path.get(), &now) == 0
        && unchangedFile(found->second.file, now)) {
        model->mtls = found->second.materials;
        model->nmtls = found->second.count;
        return;
    }

    MaterialTable table;
    struct stat file;
    readTable(path.get(), table, file);
    if (found == libraries.end()) {
        found = libraries.emplace(path.get(), LibraryCache::Library{file, nullptr, 0}).first;
    } else {
        releaseMaterials(found->second.materials, found->second.count);  // the model's, if so, is replaced below
    }
    found->second = {file, table.materials, table.count};
    model->mtls = table.materials;
    model->nmtls = table.count;
    table.materials = nullptr;
}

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

// ---- Reading once ---------------------------------------------------------------

// Gives array, of room elements of size bytes, room for at least needed and
// at least twice what it had (least at first), up to most. realloc moves a
// large array by remapping its pages, so growing copies nothing, and room
// not yet written takes no memory.
void* growArray(void* array, uint64_t& room, uint64_t needed, uint64_t least, uint64_t most, size_t size)
{
    const uint64_t wanted = std::min(std::max({needed, 2 * room, least}), most);
    const size_t bytes = static_cast<size_t>(wanted) * size;
    void* grown = std::realloc(array, bytes);
    if (!grown) fail(stderr, 1, "glmReadOBJ(): out of memory\n");
    room = wanted;
    // Large pages over every page the array touches: an array this large
    // normally has a mapping of its own, which advice over all of it leaves
    // whole, so that the next realloc can move it (advice over part would
    // split it, and realloc would then copy). On the heap, the pages it
    // shares with its neighbours only become eligible for large pages too.
    constexpr size_t kAdvisedFrom = size_t{1} << 20;
    if (bytes >= kAdvisedFrom) {
        constexpr uintptr_t kPage = 4096;
        const uintptr_t first = reinterpret_cast<uintptr_t>(grown) & ~(kPage - 1);
        const uintptr_t last = (reinterpret_cast<uintptr_t>(grown) + bytes + kPage - 1) & ~(kPage - 1);
        madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE); // NOLINT(performance-no-int-to-ptr): page-aligned address
    }
    return grown;
}

// Ends the reading of a file with more elements of a kind, or triangles,
// than the counts hold: the rest of the file is counted first, so that a
// failure it holds is the one reported, as reading in two passes does.
[[noreturn]] void failTooMany(ObjReader& reader)
{
    countText(reader);
    fail(stderr, 1, "glmReadOBJ() failed: too many elements in data file \"%s\".\n", reader.model->path);
}

// Room for the next element of kind, of width floats, in array.
[[gnu::noinline]] void growElements(ObjReader& reader, Kind kind, float*& array, size_t width)
{
    if (reader.met[kind] >= kMostElements) failTooMany(reader);
    const bool fresh = array == nullptr;
    const size_t bytes = width * sizeof(float);
    array = static_cast<float*>(
        growArray(array, reader.capacity[kind], reader.met[kind] + 2, reader.firstRoom / bytes, kMostElements + 1, bytes));
    if (fresh) std::fill(array, array + width, 0.0f);  // element 0
}

// The next element of kind, zeroed, for the numbers of its line.
template <Kind kind>
[[gnu::always_inline]] inline float* nextElement(ObjReader& reader)
{
    constexpr size_t kWidth = kind == kTexture ? 2 : 3;
    GlmModel* model = reader.model;
    float*& array = kind == kVertex ? model->vertices : kind == kTexture ? model->uvs : model->normals;
    if (__builtin_expect(reader.met[kind] + 1 >= reader.capacity[kind], 0)) growElements(reader, kind, array, kWidth);
    float* element = array + kWidth * ++reader.met[kind];
    std::fill(element, element + kWidth, 0.0f);
    return element;
}

// A corner's index of kind, 0 when the corner does not give it. A negative
// index counts back from the last element met before the face; whether the
// index lies within the final count is told at the end, by the largest.
[[gnu::always_inline]] inline unsigned int indexOnce(ObjReader& reader, const Corner& corner, Kind kind)
{
    if (!corner.text[kind]) return 0;
    const long long written = corner.index[kind];
    if (__builtin_expect(written > 0, 1)) {
        reader.largest[kind] = std::max(reader.largest[kind], static_cast<uint64_t>(written));
        return static_cast<unsigned int>(written);
    }
    const long long index = written < 0 ? static_cast<long long>(reader.met[kind]) + 1 + written : written;
    const uint64_t ranked = index < 1 ? UINT64_MAX : static_cast<uint64_t>(index);
    reader.largest[kind] = std::max(reader.largest[kind], ranked);
    return static_cast<unsigned int>(index);
}

// Room for the next triangle.
[[gnu::noinline]] void growTriangles(ObjReader& reader)
{
    if (reader.triangles >= kMostElements) failTooMany(reader);
    GlmModel* model = reader.model;
    model->tris = static_cast<GlmTriangle*>(
        growArray(model->tris, reader.triangleCapacity, reader.triangles + 1, reader.firstRoom / sizeof(GlmTriangle), kMostElements, sizeof(GlmTriangle)));
}

// Room for the next triangle in the group's list.
[[gnu::noinline]] void growGroup(GroupSlot& slot)
{
    uint64_t room = slot.room;
    slot.group->tris = static_cast<unsigned int*>(
        growArray(slot.group->tris, room, uint64_t{slot.room} + 1, 4, kMostElements, sizeof(unsigned int)));
    slot.room = static_cast<unsigned int>(room);
}

// Stores the triangle (a, b, c) after the others, in the current group too.
[[gnu::always_inline]] inline void storeOnce(ObjReader& reader, const CornerIndices& a, const CornerIndices& b, const CornerIndices& c)
{
    GlmModel* model = reader.model;
    if (__builtin_expect(reader.triangles == reader.triangleCapacity, 0)) growTriangles(reader);
    GlmTriangle& triangle = model->tris[reader.triangles];
    triangle.vi[0] = a.v, triangle.vi[1] = b.v, triangle.vi[2] = c.v;
    triangle.ni[0] = a.n, triangle.ni[1] = b.n, triangle.ni[2] = c.n;
    triangle.ti[0] = a.t, triangle.ti[1] = b.t, triangle.ti[2] = c.t;
    triangle.fi = 0;
    GroupSlot& slot = *reader.slot;
    if (__builtin_expect(slot.group->ntris == slot.room, 0)) growGroup(slot);
    slot.group->tris[slot.group->ntris++] = static_cast<unsigned int>(reader.triangles++);
}

// Reads a face as fillFace does, its indices checked at the end.
[[gnu::always_inline]] inline void readFaceOnce(ObjReader& reader)
{
    Cursor& at = reader.at;
    Form form{};
    CornerIndices first{}, previous{};
    for (uint64_t corners = 0; atCorner(at, reader.text); corners++) {
        const Corner corner = readCorner(at);
        if (corners == 0) form = formOf(corner, at);
        const CornerIndices current = {
            indexOnce(reader, corner, kVertex),
            form.texture ? indexOnce(reader, corner, kTexture) : 0,
            form.normal ? indexOnce(reader, corner, kNormal) : 0,
        };
        if (corners == 0) first = current;
        if (corners >= 2) storeOnce(reader, first, previous, current);
        previous = current;
        takeToken(at);  // what the corner holds beyond its indices
    }
}

// Moves past the token at the cursor when it is "f" followed by a blank.
[[gnu::always_inline]] inline bool nextFace(Cursor& at)
{
    if (at.end - at.p < 2 || at.p[0] != 'f' || !isBlank(at.p[1])) return false;
    at.p++;
    return true;
}

// Makes the group a g line names the current one, creating it when it is new.
void enterGroupOnce(ObjReader& reader)
{
    const char* name = reader.name.hold(readRestOfLine(reader.at), "glmReadOBJ");
    auto found = reader.groups.find(name);
    if (found == reader.groups.end()) {
        GlmGroup* group = addGroup(reader.model, name);
        found = reader.groups.emplace(group->name, GroupSlot{group, 0}).first;
    }
    GroupSlot& slot = found->second;
    reader.slot = &slot;
    reader.group = slot.group;
    if (reader.usemtlLines > slot.enteredAfter) {
        reader.changes.push_back({slot.group, 0});
        slot.enteredAfter = reader.usemtlLines;
    }
}

// Notes the material a usemtl line names for the current group.
void useMaterialOnce(ObjReader& reader)
{
    const std::string_view name = nameIn(readRestOfLine(reader.at));
    const auto [found, added] = reader.nameIds.try_emplace(std::string(name), static_cast<uint32_t>(reader.names.size()));
    if (added) reader.names.push_back(found->first.c_str());
    reader.changes.push_back({reader.group, found->second + 1});
    reader.usemtlLines++;
}

// Reads every line of the text at the cursor once.
void readTextOnce(ObjReader& reader)
{
    for (std::string_view token; !(token = nextToken(reader)).empty();) {
        switch (token[0]) {
        case 'v': {
            Kind kind = elementKind(reader, token);
            do {
                if (kind == kVertex) readLineNumbers(reader.at, nextElement<kVertex>(reader), 3);
                else if (kind == kNormal) readLineNumbers(reader.at, nextElement<kNormal>(reader), 3);
                else readLineNumbers(reader.at, nextElement<kTexture>(reader), 2);
            } while (nextElementLine(reader, kind));
            break;
        }
        case 'f':
            // A run of faces goes on without the dispatch: the walk over a
            // face's corners stops at the next token, often another "f".
            do {
                readFaceOnce(reader);
            } while (nextFace(reader.at));
            break;
        case 'g':
            enterGroupOnce(reader);
            break;
        case 'u':
            useMaterialOnce(reader);
            break;
        case 'm':
            useLibraryLine(reader);
            break;
        default:  // comments and what the model does not keep
            skipLine(reader.at);
        }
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

void fitArrays(ObjReader& reader)
{
    GlmModel* model = reader.model;
    fitArray(model->vertices, 3 * (size_t{model->nverts} + 1));
    if (model->normals) fitArray(model->normals, 3 * (size_t{model->nnorms} + 1));
    if (model->uvs) fitArray(model->uvs, 2 * (size_t{model->nuvs} + 1));
    fitArray(model->tris, model->ntris);
    for (auto& [name, slot] : reader.groups) {
        fitArray(slot.group->tris, slot.group->ntris);
        slot.room = slot.group->ntris;
    }
}

// Some face gave an index outside its final count. The file is read again
// as the filling pass reads it, which reports the first such index in file
// order with its line, after the material lookups before it, as reading in
// two passes does; read again without one, it has changed.
[[noreturn]] void findIndexFailure(ObjReader& reader)
{
    for (auto& [name, slot] : reader.groups) slot.group->ntris = 0;
    reader.at = reader.text.start();
    fillObj(reader);
    failChanged(reader);
}

// Gives the groups their materials from the final table, in file order,
// with the messages of the lookups.
void applyMaterialChanges(ObjReader& reader)
{
    unsigned int material = 0;
    for (const ObjReader::MaterialChange& change : reader.changes) {
        if (change.name) material = materialNamed(reader, reader.names[change.name - 1]);
        change.group->material = material;
    }
}

// Reads the OBJ file open as text once, on this thread; pause, when given,
// runs when reading first comes to the end of the text held.
GlmModel* readOnce(const char* path, FileText& text, void (*pause)(void*), void* user)
{
    auto model = newModel(path);
    ObjReader reader(model.get(), text);
    reader.group = addGroup(model.get(), "default");
    reader.slot = &reader.groups.emplace(reader.group->name, GroupSlot{reader.group, 0}).first->second;
    // Room at first for what the file may hold, up to a few large pages:
    // room not written takes no memory, and a large array that begins large
    // is faulted in large pages almost from its start.
    reader.firstRoom = std::clamp<uint64_t>(static_cast<uint64_t>(text.identity().st_size), 4096, uint64_t{4} << 20);
    text.pauseAtFirstEnd(pause, user);
    reader.at = text.start();
    readTextOnce(reader);
    setCounts(model.get(), reader.met, reader.triangles);
    fitArrays(reader);
    if (reader.largest[kVertex] > model->nverts || reader.largest[kTexture] > model->nuvs
        || reader.largest[kNormal] > model->nnorms) {
        findIndexFailure(reader);
    }
    applyMaterialChanges(reader);
    if (text.changed()) failChanged(reader);
    return model.release();
}

// Reads an OBJ file through windows of window bytes; pause, when given,
// runs when reading first comes to the end of the text held.
GlmModel* readObj(const char* path, size_t window, void (*pause)(void*), void* user)
{
    return guard<GlmModel*>("glmReadOBJ", nullptr, [&] {
        FileText text;
        openText(text, path, window);
        return readOnce(path, text, pause, user);
    });
}

// ---- Reading on several threads ---------------------------------------------

// Files smaller than this are read on one thread: starting threads and
// merging their parts would cost more than it saves.
constexpr uint64_t kParallelFrom = uint64_t{4} << 20;

// The windows of all threads together stay within this (each holds at least
// 4 KiB, so up to 3072 threads), unless a line is longer than a window.
constexpr size_t kAllWindows = size_t{12} << 20;

// How far past its planned start a part's start is looked for; a part that
// finds none there takes in the next.
constexpr uint64_t kStartSearch = uint64_t{1} << 20;

// True when a part may begin at p, the byte after a line end: the line's
// first token is no face corner, so no face of the line before goes on
// into it, and it is where reading the whole file would dispatch a token.
bool beginsPart(char c)
{
    return !isBlank(c) && !isDigit(c) && c != '+' && c != '-';
}

// The first offset in from ... to (from > 0) where a part may begin, or to.
uint64_t findPartStart(int file, uint64_t from, uint64_t to)
{
    constexpr size_t kProbe = 4096;
    char probe[kProbe + 1];
    for (uint64_t at = from - 1; at + 1 < to; at += kProbe) {
        const ssize_t got = pread(file, probe, static_cast<size_t>(std::min<uint64_t>(kProbe + 1, to - at)), static_cast<off_t>(at));
        if (got <= 1) break;  // the change shows later
        for (ssize_t i = 1; i < got; i++) {
            if (isLineEnd(probe[i - 1]) && beginsPart(probe[i])) return at + static_cast<uint64_t>(i);
        }
    }
    return to;
}

// The parts of a file of size bytes, about partBytes each.
std::vector<Part> planParts(int file, uint64_t size, uint64_t partBytes)
{
    std::vector<Part> parts(1);
    parts[0].from = 0;
    for (uint64_t planned = partBytes; planned < size; planned += partBytes) {
        const uint64_t from = std::max(planned, parts.back().from + 1);
        if (from >= size) break;
        const uint64_t start = findPartStart(file, from, std::min(size, from + kStartSearch));
        if (start >= size) break;
        parts.back().to = start;
        parts.emplace_back().from = start;
        planned = std::max(planned, start);
    }
    parts.back().to = size;
    return parts;
}

// Runs work on every part, on up to threads threads, the calling one among
// them; fewer when the system gives no more.
template <typename Work>
void workOnParts(std::vector<Part>& parts, unsigned int threads, const Work& work)
{
    std::atomic<size_t> next{0};
    const auto worker = [&] {
        for (size_t i; (i = next++) < parts.size();) work(parts[i]);
    };
    std::vector<std::thread> pool;
    for (unsigned int t = 1; t < threads && t < parts.size(); t++) {
        try {
            pool.emplace_back(worker);
        } catch (const std::system_error&) {
            break;
        }
    }
    worker();
    for (std::thread& thread : pool) thread.join();
}

// One pass over one part on a thread of the pool: counting or filling. Any
// failure is kept in the part with where it was met; no handler is called.
void readPart(Part& part, GlmModel* model, const FileText& file, size_t window, bool filling)
{
    keepFailures(&part.failure);
    FileText text;
    ObjReader reader(model, text);
    reader.part = &part;
    try {
        text.openPart(file.descriptor(), file.identity(), part.from, part.to, "glmReadOBJ", window);
        reader.at = text.start();
        if (!filling) {
            part.runs.assign(1, Run{});
            countText(reader);
            std::copy(std::begin(reader.met), std::end(reader.met), std::begin(part.counted));
            part.triangles = reader.triangles;
        } else {
            for (int kind = kVertex; kind <= kNormal; kind++) {
                reader.met[kind] = part.firstMet[kind];
                reader.limit[kind] = part.firstMet[kind] + part.counted[kind];
            }
            reader.triangles = part.firstTriangle;
            part.run = 0;
            enterRun(reader, part.runs[0]);
            fillText(reader);
            if (part.run + 1 != part.runs.size()) failChanged(reader);
            for (const Run& run : part.runs) {
                if (run.filled != run.base + run.triangles) failChanged(reader);
            }
        }
    } catch (const Abort&) {
        part.failedAt = reader.at.p ? text.offsetOf(reader.at.p) : part.from;
    } catch (const std::bad_alloc&) {
        part.failure = {stderr, 1, "glmReadOBJ(): out of memory\n"};
        part.failedAt = part.from;
    }
    keepFailures(nullptr);
}

// After the counting pass, in file order, what reading on one thread does
// while counting: creates the groups, reads the material libraries and
// reports the first failure; then counts the whole file, places each run in
// its group's list and sizes the lists.
void mergeCounts(ObjReader& reader, std::vector<Part>& parts)
{
    GlmModel* model = reader.model;
    reader.group = addGroup(model, "default");
    reader.groups.emplace(reader.group->name, GroupSlot{reader.group, 0});
    uint64_t met[3] = {};
    uint64_t triangles = 0;
    for (Part& part : parts) {
        part.runs[0].group = reader.group;
        size_t run = 0;
        for (const Event& event : part.events) {
            if (event.kind == Event::kLibrary) {
                char* name = copyString(event.name.c_str(), "glmReadOBJ");
                std::free(model->mtllib);
                model->mtllib = name;
                useLibraryOfLine(reader, model->mtllib);
            } else if (event.kind == Event::kGroup) {
                auto found = reader.groups.find(event.name);
                if (found == reader.groups.end()) {
                    GlmGroup* group = addGroup(model, event.name.c_str());
                    found = reader.groups.emplace(group->name, GroupSlot{group, 0}).first;
                }
                reader.group = found->second.group;
                part.runs[++run].group = reader.group;
            }
        }
        if (part.failure.stream) reportFailure(part.failure);
        for (int kind = kVertex; kind <= kNormal; kind++) {
            part.firstMet[kind] = met[kind];
            met[kind] += part.counted[kind];
        }
        part.firstTriangle = triangles;
        triangles += part.triangles;
    }
    setCounts(model, met, triangles);
    for (Part& part : parts) {
        for (Run& run : part.runs) {
            run.base = run.filled = run.group->ntris;
            run.group->ntris += static_cast<unsigned int>(run.triangles);
        }
    }
    for (auto& [name, slot] : reader.groups) slot.group->tris = allocateToFill<unsigned int>(slot.group->ntris);
}

// After the filling pass, in file order, what reading on one thread does
// while filling beside the filling itself: gives the groups their materials,
// with the messages of the lookups, up to the first failure, which it
// reports.
void mergeFills(ObjReader& reader, std::vector<Part>& parts)
{
    GlmGroup* group = parts[0].runs[0].group;
    unsigned int material = 0;
    for (Part& part : parts) {
        size_t run = 0;
        for (const Event& event : part.events) {
            if (part.failure.stream && event.offset >= part.failedAt) break;
            if (event.kind == Event::kGroup) {
                group = part.runs[++run].group;
                group->material = material;
            } else if (event.kind == Event::kMaterial) {
                material = materialNamed(reader, event.name.c_str());
                group->material = material;
            }
        }
        if (part.failure.stream) reportFailure(part.failure);
    }
}

// Reads path as glmReadOBJ does, on up to threads threads, each reading its
// parts of about partBytes bytes through windows of its own; a file smaller
// than smallest, or one that is not regular, is read on this thread alone.
// between, when given, runs after the counting pass.
GlmModel* readInParts(const char* path, unsigned int threads, uint64_t partBytes, size_t window, uint64_t smallest,
                      void (*between)(void*), void* user)
{
    return guard<GlmModel*>("glmReadOBJ", nullptr, [&] {
        FileText text;
        openText(text, path, window);
        const uint64_t size = static_cast<uint64_t>(text.identity().st_size);
        if (!text.inWindows() || size < smallest) return readOnce(path, text, between, user);

        std::vector<Part> parts = planParts(text.descriptor(), size, partBytes);
        auto model = newModel(path);
        const size_t threadWindow = std::clamp(kAllWindows / threads, window / 256 + 1, window);
        workOnParts(parts, threads, [&](Part& part) { readPart(part, model.get(), text, threadWindow, false); });
        ObjReader reader(model.get(), text);
        mergeCounts(reader, parts);
        allocateArrays(model.get());
        if (between) between(user);
        workOnParts(parts, threads, [&](Part& part) { readPart(part, model.get(), text, threadWindow, true); });
        mergeFills(reader, parts);
        if (text.changed()) failChanged(reader);
        return model.release();
    });
}

} // namespace

GlmModel* glmReadOBJ(const char* path)
{
    return readObj(path, kReadWindow, nullptr, nullptr);
}

GlmModel* glmReadOBJParallel(const char* path, unsigned int threads)
{
    if (threads == 0) threads = std::max(1u, std::thread::hardware_concurrency());
    if (threads == 1) return glmReadOBJ(path);
    // Four parts a thread, so that one slow part does not keep the others waiting.
    struct stat file;
    const uint64_t size = stat(path, &file) == 0 && file.st_size > 0 ? static_cast<uint64_t>(file.st_size) : 0;
    const uint64_t partBytes = std::max<uint64_t>(kReadWindow, size / (uint64_t{4} * threads));
    return readInParts(path, threads, partBytes, kReadWindow, kParallelFrom, nullptr, nullptr);
}

size_t glm_internal::readWindowBytes()
{
    return kReadWindow;
}

GlmModel* glm_internal::readObjPausing(const char* path, size_t window, void (*pause)(void*), void* user)
{
    return readObj(path, window, pause, user);
}

GlmModel* glm_internal::readObjInParts(const char* path, unsigned int threads, size_t partBytes, size_t window,
                                       void (*between)(void*), void* user)
{
    assert(threads >= 1 && partBytes >= 1 && window >= 1);
    return readInParts(path, threads, partBytes, window, 0, between, user);
}
