// The OBJ reader: a counting pass sizes every array once, a filling pass
// fills them, and neither trusts the other. See glm.h for the interface.

// Assertions guard the library's preconditions in every build type.
#undef NDEBUG
#include <cassert>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <unordered_map>

#include <sys/mman.h>
#include <sys/stat.h>

#include "glm/materials.h"
#include "glm/read_seam.h"
#include "glm/text.h"

using namespace glm_detail;

namespace {

// ---- OBJ --------------------------------------------------------------------

// A zero-filled array of count elements that the filling pass will fill,
// under large pages where it spans them: that saves most of the page faults
// of filling a large model.
template <typename T>
T* allocateToFill(size_t count)
{
    T* array = allocateArray<T>(count, "glmReadOBJ");
    constexpr uintptr_t kLargePage = uintptr_t{2} << 20;
    const uintptr_t first = (reinterpret_cast<uintptr_t>(array) + kLargePage - 1) & ~(kLargePage - 1);
    const uintptr_t last = (reinterpret_cast<uintptr_t>(array) + count * sizeof(T)) & ~(kLargePage - 1);
    if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE); // NOLINT(performance-no-int-to-ptr): page-aligned address
    return array;
}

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

// A group with the number of triangles the counting pass sized its list
// for: the filling pass stores no more than that.
struct GroupSlot {
    GlmGroup* group;
    unsigned int room;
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
    unsigned int material = 0;
    uint64_t met[3] = {};      // vertices, texture coordinates, normals so far
    uint64_t triangles = 0;    // triangles so far
    NameBuffer name;
    // The groups by name, so that a file of many groups is not read in
    // quadratic time; keys are the groups' own names.
    std::unordered_map<std::string_view, GroupSlot> groups;
    LibraryCache libraries;
    MaterialIndex materials;   // of the final table, built at the first usemtl
    bool materialsIndexed = false;
};

// The filling pass has met a file other than the one the counting pass
// sized the model for.
[[noreturn]] void failChanged(const ObjReader& reader)
{
    fail(stderr, 1, "glmReadOBJ() failed: data file \"%s\" changed while it was read.\n", reader.model->path);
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
bool atCorner(Cursor& at, FileText& text)
{
    skipBlanks(at, text);
    const char* p = at.p;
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
Corner readCorner(Cursor& at)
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

Form formOf(const Corner& corner, const Cursor& at)
{
    bool doubleSlash = corner.doubleSlash;
    if (!doubleSlash && at.p < at.end && !isBlank(*at.p)) {  // the corner goes on beyond its indices
        Cursor rest = at;
        const char* start = corner.text[kVertex];
        const std::string_view token(start, static_cast<size_t>(takeToken(rest).end() - start));
        doubleSlash = token.find("//") != std::string_view::npos;
    }
    if (doubleSlash) return {false, true};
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
    if (reader.group->ntris == reader.room) failChanged(reader);
    GlmTriangle& triangle = model->tris[reader.triangles];
    triangle.vi[0] = a.v, triangle.vi[1] = b.v, triangle.vi[2] = c.v;
    triangle.ti[0] = a.t, triangle.ti[1] = b.t, triangle.ti[2] = c.t;
    triangle.ni[0] = a.n, triangle.ni[1] = b.n, triangle.ni[2] = c.n;
    reader.group->tris[reader.group->ntris++] = static_cast<unsigned int>(reader.triangles++);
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

void useLibraryOfLine(ObjReader& reader, const char* name);

// Releases a partly read model when reading fails.
struct ReleaseModel {
    void operator()(GlmModel* model) const { glmReleaseModel(model); }
};

// The counting pass: counts every kind of element, creates the groups and
// sizes their triangle lists, and reads the material library.
void countObj(ObjReader& reader)
{
    GlmModel* model = reader.model;
    reader.group = addGroup(model, "default");
    reader.groups.emplace(reader.group->name, GroupSlot{reader.group, 0});
    for (std::string_view token; !(token = nextToken(reader)).empty();) {
        switch (token[0]) {
        case 'v': {
            Kind kind = kVertex;
            if (token.size() > 1) {
                if (token[1] == 'n') kind = kNormal;
                else if (token[1] == 't') kind = kTexture;
                else fail(stdout, 1, "glmFirstPass(): Unknown token \"%.*s\".\n", static_cast<int>(token.size()), token.data());
            }
            do {
                reader.met[kind]++;
                skipLine(reader.at);
            } while (nextElementLine(reader, kind));
            break;
        }
        case 'f': {
            const uint64_t triangles = CornerScanner(reader.at, reader.text).triangles();
            reader.triangles += triangles;
            reader.group->ntris += static_cast<unsigned int>(triangles);
            break;
        }
        case 'g':
            enterGroupOfLine(reader, true);
            break;
        case 'm': {
            char* name = copyName(nameIn(readRestOfLine(reader.at)), "glmReadOBJ");
            std::free(model->mtllib);
            model->mtllib = name;
            useLibraryOfLine(reader, name);
            break;
        }
        default:  // comments, usemtl (applied while filling) and what the model does not keep
            skipLine(reader.at);
        }
    }

    // The 1-based arrays take one element more than their count.
    constexpr uint64_t kMostElements = UINT32_MAX - 1;
    if (reader.met[kVertex] > kMostElements || reader.met[kTexture] > kMostElements
        || reader.met[kNormal] > kMostElements || reader.triangles > kMostElements) {
        fail(stderr, 1, "glmReadOBJ() failed: too many elements in data file \"%s\".\n", model->path);
    }
    model->nverts = static_cast<unsigned int>(reader.met[kVertex]);
    model->nuvs = static_cast<unsigned int>(reader.met[kTexture]);
    model->nnorms = static_cast<unsigned int>(reader.met[kNormal]);
    model->ntris = static_cast<unsigned int>(reader.triangles);
    for (auto& [name, slot] : reader.groups) {
        slot.group->tris = allocateToFill<unsigned int>(slot.group->ntris);
        slot.room = slot.group->ntris;
        slot.group->ntris = 0;  // the filling pass counts again as it fills
    }
}

// The material of a usemtl line's name, through an index of the final table.
unsigned int materialOfLine(ObjReader& reader)
{
    if (!reader.materialsIndexed) {
        reader.materials.build(reader.model->mtls, reader.model->nmtls);
        reader.materialsIndexed = true;
    }
    return reader.materials.find(reader.name.hold(nameIn(readRestOfLine(reader.at)), "glmReadOBJ"));
}

// The filling pass: reads the file again and fills what the counting pass sized.
void fillObj(ObjReader& reader)
{
    GlmModel* model = reader.model;
    const GroupSlot& fallback = reader.groups.find("default")->second;
    reader.group = fallback.group;
    reader.room = fallback.room;
    reader.material = 0;
    std::fill(std::begin(reader.met), std::end(reader.met), 0);
    reader.triangles = 0;
    for (std::string_view token; !(token = nextToken(reader)).empty();) {
        switch (token[0]) {
        case 'v': {
            // Any other second letter ended the counting pass: not this file.
            if (token.size() > 1 && token[1] != 'n' && token[1] != 't') failChanged(reader);
            Kind kind = token.size() == 1 ? kVertex : token[1] == 'n' ? kNormal : kTexture;
            do {
                if (kind == kVertex) {
                    if (reader.met[kVertex] == model->nverts) failChanged(reader);
                    readLineNumbers(reader.at, model->vertices + 3 * ++reader.met[kVertex], 3);
                } else if (kind == kNormal) {
                    if (reader.met[kNormal] == model->nnorms) failChanged(reader);
                    readLineNumbers(reader.at, model->normals + 3 * ++reader.met[kNormal], 3);
                } else {
                    if (reader.met[kTexture] == model->nuvs) failChanged(reader);
                    readLineNumbers(reader.at, model->uvs + 2 * ++reader.met[kTexture], 2);
                }
            } while (nextElementLine(reader, kind));
            break;
        }
        case 'f':
            fillFace(reader);
            break;
        case 'g':
            enterGroupOfLine(reader, false);
            reader.group->material = reader.material;
            break;
        case 'u':
            reader.material = materialOfLine(reader);
            reader.group->material = reader.material;
            break;
        default:  // comments, mtllib (read while counting) and what the model does not keep
            skipLine(reader.at);
        }
    }

    // Every array and list the counting pass sized is full, or the file changed.
    if (reader.met[kVertex] != model->nverts || reader.met[kTexture] != model->nuvs
        || reader.met[kNormal] != model->nnorms || reader.triangles != model->ntris) {
        failChanged(reader);
    }
    for (const auto& [name, slot] : reader.groups) {
        if (slot.group->ntris != slot.room) failChanged(reader);
    }
}

bool sameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size
           && a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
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
        && sameFile(found->second.file, now)) {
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

// Reads an OBJ file through windows of window bytes; between, when given,
// runs after the counting pass.
GlmModel* readObj(const char* path, size_t window, void (*between)(void*), void* user)
{
    return guard<GlmModel*>("glmReadOBJ", nullptr, [&] {
        FileText text;
        if (!text.open(path, "glmReadOBJ", window)) {
            fail(stderr, 1, "glmReadOBJ() failed: can't open data file \"%s\".\n", path);
        }
        std::unique_ptr<GlmModel, ReleaseModel> model(allocateArray<GlmModel>(1, "glmReadOBJ"));
        model->path = copyString(path, "glmReadOBJ");

        ObjReader reader(model.get(), text);
        reader.at = text.start();
        countObj(reader);

        model->vertices = allocateToFill<float>(3 * (size_t{model->nverts} + 1));
        model->tris = allocateToFill<GlmTriangle>(model->ntris);
        if (model->nnorms) model->normals = allocateToFill<float>(3 * (size_t{model->nnorms} + 1));
        if (model->nuvs) model->uvs = allocateToFill<float>(2 * (size_t{model->nuvs} + 1));

        if (between) between(user);
        reader.at = text.start();
        fillObj(reader);
        if (text.changed()) failChanged(reader);
        return model.release();
    });
}

} // namespace

GlmModel* glmReadOBJ(const char* path)
{
    return readObj(path, kReadWindow, nullptr, nullptr);
}

size_t glm_internal::readWindowBytes()
{
    return kReadWindow;
}

GlmModel* glm_internal::readObjBetweenPasses(const char* path, size_t window, void (*between)(void*), void* user)
{
    return readObj(path, window, between, user);
}
