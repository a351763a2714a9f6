// glTF 2.0 written as text of its own: a few small records per primitive
// beside the binary buffer, then the JSON in one pass into a string of the
// exact size, so that a model of many groups costs little beyond its data
// and the file.
#include "gltf_export.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string_view>
#include <system_error>
#include <unordered_map>
#include <utility>

#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "glm/pages.h"
#include "glm/threads.h"
#include "tool.h"

using glm_detail::adviseLargePages;
using glm_detail::threadsFor;
using glm_detail::WorkCrew;
using glm_detail::workOnJobs;

namespace {

// glTF's numbers for what the export writes.
constexpr int kVertexTarget = 34962;  // ARRAY_BUFFER
constexpr int kIndexTarget = 34963;   // ELEMENT_ARRAY_BUFFER
constexpr int kFloatComponent = 5126; // FLOAT
constexpr int kIndexComponent = 5125; // UNSIGNED_INT
constexpr int kTriangles = 4;

// One corner as glTF sees it: a vertex with the normal and texture
// coordinate it carries in this primitive (0 when it carries none).
struct Corner {
    unsigned int vertex;
    unsigned int normal;
    unsigned int uv;
    bool operator==(const Corner& other) const
    {
        return vertex == other.vertex && normal == other.normal && uv == other.uv;
    }
};

struct HashCorner {
    size_t operator()(const Corner& c) const
    {
        uint64_t h = c.vertex;
        h = h * 0x9e3779b97f4a7c15ull ^ c.normal;
        h = h * 0x9e3779b97f4a7c15ull ^ c.uv;
        return static_cast<size_t>(h ^ (h >> 29));
    }
};

// The normals a mode writes, with their count: vertex normals, facet
// normals or none.
struct NormalSource {
    const float* normals;
    unsigned int count;
    bool flat;
};

// A primitive's triangles: positions in the model's tris.
struct Triangles {
    const unsigned int* positions;
    size_t count;
};

// Thrown with what keeps the model from glTF.
struct Unwritable {
    std::string why;
};

bool finite(const float* values, int count)
{
    for (int k = 0; k < count; ++k) {
        if (!std::isfinite(values[k])) return false;
    }
    return true;
}

// The squared length of a normal, in double.
double squaredLength(const float* normal)
{
    return double(normal[0]) * normal[0] + double(normal[1]) * normal[1] + double(normal[2]) * normal[2];
}

// Whether a normal has a direction: finite, and of a length above 0 and
// finite. A finite float normal's squared length in double is finite, and
// above 0 unless every component is 0, so no length need be found.
bool hasDirection(const float* normal)
{
    return finite(normal, 3) && (normal[0] != 0 || normal[1] != 0 || normal[2] != 0);
}

// A unit normal from normal, or false when it has no direction.
bool unitNormal(const float* normal, float unit[3])
{
    if (!hasDirection(normal)) return false;
    const double length = std::sqrt(squaredLength(normal));
    for (int k = 0; k < 3; ++k) unit[k] = static_cast<float>(normal[k] / length);
    return true;
}

unsigned int normalIndexOf(const GlmTriangle& triangle, int k, const NormalSource& source)
{
    return source.flat ? triangle.fi : triangle.ni[k];
}

// glTF names are JSON strings: bytes that are not UTF-8 become U+FFFD.
std::string validUtf8(const char* name)
{
    using Json = nlohmann::json;
    const std::string text = Json(name ? name : "").dump(-1, ' ', false, Json::error_handler_t::replace);
    return Json::parse(text).get<std::string>();
}

double unitInterval(float value)
{
    return value >= 0 ? (value <= 1 ? value : 1.0) : 0.0; // NaN too becomes 0
}

// What mode can give with this model, saying what it leaves out.
unsigned int servedMode(const GlmModel* model, unsigned int mode, std::vector<std::string>& warnings)
{
    const auto drop = [&](unsigned int flag, const char* warning) {
        mode &= ~flag;
        warnings.emplace_back(warning);
    };
    if ((mode & DRAW_FLAT) && !model->facetnorms) drop(DRAW_FLAT, "glTF output: flat normals requested with no facet normals defined");
    if ((mode & DRAW_SMOOTH) && !model->normals) drop(DRAW_SMOOTH, "glTF output: smooth normals requested with no normals defined");
    if ((mode & DRAW_TEXTURE) && !model->uvs) drop(DRAW_TEXTURE, "glTF output: texture coordinates requested with none defined");
    if ((mode & DRAW_FLAT) && (mode & DRAW_SMOOTH)) drop(DRAW_FLAT, "glTF output: flat and smooth normals requested (using smooth)");
    if ((mode & DRAW_MATERIAL) && !model->mtls) drop(DRAW_MATERIAL, "glTF output: materials requested with no materials defined");
    return mode;
}

// Piece piece of pieces of count things, the pieces in order and as even
// as they come.
struct Range {
    size_t from;
    size_t to;
};
Range pieceOf(size_t count, size_t piece, size_t pieces)
{
    return {count / pieces * piece + std::min(piece, count % pieces),
            count / pieces * (piece + 1) + std::min(piece + 1, count % pieces)};
}

// How the export shares its work among threads: a primitive of at least
// manyTriangles triangles is numbered on threads, and work on triangles is
// cut in pieces of at least pieceTriangles each, worked on by one crew of
// threads for the whole export.
struct Sharing {
    unsigned int threads;
    size_t manyTriangles;
    size_t pieceTriangles;
    WorkCrew* crew;
};
constexpr size_t kManyTriangles = 1 << 15;
constexpr size_t kPieceTriangles = 1 << 14;

size_t piecesFor(size_t triangles, const Sharing& sharing)
{
    return std::max<size_t>(1, std::min<size_t>(sharing.threads, triangles / sharing.pieceTriangles));
}

// Whether every corner of a triangle has a normal with a direction, and a
// texture coordinate, in range; a primitive carries an attribute only when
// all its corners can.
void checkTriangle(const GlmModel* model, const GlmTriangle& triangle, const NormalSource& normals,
                   bool* withNormals, bool* withUvs)
{
    for (int k = 0; k < 3; ++k) {
        const unsigned int n = normalIndexOf(triangle, k, normals);
        if (*withNormals && (n == 0 || n > normals.count || !hasDirection(normals.normals + 3 * size_t(n))))
            *withNormals = false;
        const unsigned int t = triangle.ti[k];
        if (*withUvs && (t == 0 || t > model->nuvs || !finite(model->uvs + 2 * size_t(t), 2))) *withUvs = false;
    }
}

void checkCornerRange(const GlmModel* model, const Triangles& tris, Range range, const NormalSource& normals,
                      bool* withNormals, bool* withUvs)
{
    for (size_t i = range.from; i < range.to && (*withNormals || *withUvs); ++i)
        checkTriangle(model, model->tris[tris.positions[i]], normals, withNormals, withUvs);
}

// What the pieces of a check found, two flags a piece (normals, texture
// coordinates): an attribute stays where every piece kept it.
void joinPieceChecks(const std::vector<uint8_t>& found, bool* withNormals, bool* withUvs)
{
    for (size_t piece = 0; 2 * piece < found.size(); ++piece) {
        *withNormals = *withNormals && found[2 * piece];
        *withUvs = *withUvs && found[2 * piece + 1];
    }
}

void checkCorners(const GlmModel* model, const Triangles& tris, const NormalSource& normals, const Sharing& sharing,
                  bool* withNormals, bool* withUvs)
{
    const size_t pieces = piecesFor(tris.count, sharing);
    std::vector<uint8_t> found(2 * pieces, 1);
    workOnJobs(*sharing.crew, pieces, [&](size_t piece) {
        bool normalsFound = *withNormals;
        bool uvsFound = *withUvs;
        checkCornerRange(model, tris, pieceOf(tris.count, piece, pieces), normals, &normalsFound, &uvsFound);
        found[2 * piece] = normalsFound;
        found[2 * piece + 1] = uvsFound;
    });
    joinPieceChecks(found, withNormals, withUvs);
}

// What a primitive's corners are told apart by.
struct CornerKeys {
    NormalSource normals;
    bool withNormals;
    bool withUvs;
};

Corner cornerOf(const GlmTriangle& triangle, int k, const CornerKeys& keys)
{
    return {triangle.vi[k], keys.withNormals ? normalIndexOf(triangle, k, keys.normals) : 0,
            keys.withUvs ? triangle.ti[k] : 0};
}

// Corner position (3 a triangle) of the primitive's triangles.
Corner cornerAt(const GlmModel* model, const Triangles& tris, size_t position, const CornerKeys& keys)
{
    return cornerOf(model->tris[tris.positions[position / 3]], int(position % 3), keys);
}

// Throws when vertex is not the model's, or not finite.
void checkVertex(const GlmModel* model, unsigned int vertex)
{
    if (vertex == 0 || vertex > model->nverts)
        throw Unwritable{"a triangle names vertex " + std::to_string(vertex) + " of " + std::to_string(model->nverts)};
    if (!finite(model->vertices + 3 * size_t(vertex), 3))
        throw Unwritable{"vertex " + std::to_string(vertex) + " is not finite"};
}

// Whether vertex is the model's and finite.
bool usableVertex(const GlmModel* model, unsigned int vertex)
{
    return vertex != 0 && vertex <= model->nverts && finite(model->vertices + 3 * size_t(vertex), 3);
}

// The bounds of positions, as POSITION must carry them: of each axis the
// first least and greatest value.
struct Bounds {
    float min[3];
    float max[3];
    bool any;
};

void measure(Bounds& bounds, const float* position)
{
    for (int axis = 0; axis < 3; ++axis) {
        if (!bounds.any || position[axis] < bounds.min[axis]) bounds.min[axis] = position[axis];
        if (!bounds.any || position[axis] > bounds.max[axis]) bounds.max[axis] = position[axis];
    }
    bounds.any = true;
}

// One primitive, the only one of its mesh, as the JSON needs it; its
// accessors follow one another (position, normal, texture coordinate,
// colour, tangent, indices) and each has a buffer view of its own, so their numbers
// and offsets follow from the counts.
struct Primitive {
    uint32_t vertices;
    uint32_t indices;
    int material; // -1: none
    bool normals;
    bool uvs;
    bool colours;
    bool tangents;
    float min[3]; // the positions' bounds, as POSITION must carry them
    float max[3];
    const char* name;     // the mesh's, as the model holds it
    uint64_t firstCorner; // of its vertices in Export's corners
    uint64_t firstIndex;  // of its indices in Export's indices
    uint64_t offset;      // of its data in the buffer
};

// A node: a mesh's, or (mesh kNoMesh) an object's with its children, the
// nodes right after it.
constexpr uint32_t kNoMesh = UINT32_MAX;
struct Node {
    const char* name; // as the model holds it
    uint32_t mesh;
    uint32_t children;
};

// An MTL material as glTF's.
struct Material {
    std::string name; // valid UTF-8
    double baseColour[4];
    double emissive[3];
    int baseTexture; // -1: none
    int normalTexture;
    int emissiveTexture;
    double normalScale;
};

// An image embedded as its file has it.
struct Image {
    std::string name; // valid UTF-8: the file as the map line names it
    const char* mimeType;
    std::string bytes;   // as its file has it
    uint64_t offset = 0; // in a .glb's buffer
    uint64_t length = 0;
};

// Everything the JSON and the buffer are written from.
struct Export {
    std::vector<Primitive> primitives; // one per mesh
    std::vector<Node> nodes;           // in the scene's order
    std::vector<Material> materials;   // in order of first use
    std::vector<Image> images;         // in order of first use; texture i shows image i
    // Every primitive's vertices, one primitive after another, and their
    // indices: room for as many as the groups have corners, made once and
    // left unwritten until used, so that memory holds only what is used.
    std::unique_ptr<Corner[]> corners;
    std::unique_ptr<uint32_t[]> indices;
    size_t cornersUsed = 0;
    size_t indicesUsed = 0;
    uint64_t bufferBytes = 0;          // the binary buffer's length
    uint64_t imageBytes = 0;           // the images' length, to come into a .glb's buffer
    NormalSource normals{};            // what the primitives' normals are made from
    std::string buffer;                // a .gltf's binary buffer, once made
};

// A .glb's lengths are 32-bit; leave room for its JSON.
void checkBufferRoom(const Export& out, uint64_t more)
{
    if (out.bufferBytes + out.imageBytes + more > (uint64_t{1} << 32) - (uint64_t{1} << 28))
        throw Unwritable{"the model is too large for one glTF buffer"};
}

// The primitive's vertices and indices, each distinct corner a vertex in
// order of first use, through a table of the corners seen.
void numberCorners(const GlmModel* model, const Triangles& tris, const CornerKeys& keys, Export& out,
                   Primitive& primitive)
{
    std::unordered_map<Corner, uint32_t, HashCorner> known;
    Bounds bounds{};
    for (size_t position = 0; position < 3 * tris.count; ++position) {
        const Corner corner = cornerAt(model, tris, position, keys);
        const auto found = known.find(corner);
        if (found != known.end()) {
            out.indices[out.indicesUsed++] = found->second;
            continue;
        }
        if (!usableVertex(model, corner.vertex)) checkVertex(model, corner.vertex);
        if (known.size() == UINT32_MAX) throw Unwritable{"a group has more corners than 32-bit indices reach"};
        const auto index = static_cast<uint32_t>(known.size());
        known.emplace(corner, index);
        out.indices[out.indicesUsed++] = index;
        out.corners[out.cornersUsed++] = corner;
        measure(bounds, model->vertices + 3 * size_t(corner.vertex));
    }
    primitive.vertices = static_cast<uint32_t>(known.size());
    std::memcpy(primitive.min, bounds.min, sizeof bounds.min);
    std::memcpy(primitive.max, bounds.max, sizeof bounds.max);
}

constexpr uint32_t kNoPosition = UINT32_MAX;

// Each vertex's first corner among a primitive's triangles.
struct FirstCorners {
    struct Freeing {
        void operator()(uint32_t* table) const { std::free(table); }
    };
    // By vertex: 1 + the position of its first corner, 0 while none came.
    // Zeroed by the system, large pages asked for: most of its pages are
    // first touched on the threads that fill it.
    std::unique_ptr<uint32_t[], Freeing> first;
    std::vector<uint32_t> unknownVertexAt; // by piece: its first corner naming no vertex of the model
};

// The corners checked as checkCorners checks them, and each vertex's first
// corner found, in one pass over the triangles by pieces on threads.
FirstCorners findFirstCorners(const GlmModel* model, const Triangles& tris, const NormalSource& normals,
                              const Sharing& sharing, bool* withNormals, bool* withUvs)
{
    const size_t pieces = piecesFor(tris.count, sharing);
    const size_t slots = size_t{model->nverts} + 1;
    FirstCorners found{std::unique_ptr<uint32_t[], FirstCorners::Freeing>(
                           static_cast<uint32_t*>(std::calloc(slots, sizeof(uint32_t)))),
                       std::vector<uint32_t>(pieces, kNoPosition)};
    if (!found.first) throw std::bad_alloc();
    adviseLargePages(found.first.get(), slots * sizeof(uint32_t));
    uint32_t* const first = found.first.get();
    std::vector<uint8_t> checked(2 * pieces, 1);
    workOnJobs(*sharing.crew, pieces, [&](size_t piece) {
        const Range range = pieceOf(tris.count, piece, pieces);
        bool normalsFound = *withNormals;
        bool uvsFound = *withUvs;
        uint32_t unknownAt = kNoPosition;
        for (size_t i = range.from; i < range.to; ++i) {
            const GlmTriangle& triangle = model->tris[tris.positions[i]];
            if (normalsFound || uvsFound) checkTriangle(model, triangle, normals, &normalsFound, &uvsFound);
            for (int k = 0; k < 3; ++k) {
                const auto position = static_cast<uint32_t>(3 * i + size_t(k));
                const unsigned int vertex = triangle.vi[k];
                if (vertex == 0 || vertex > model->nverts) {
                    if (unknownAt == kNoPosition) unknownAt = position;
                    continue;
                }
                uint32_t* const slot = first + vertex;
                uint32_t seen = __atomic_load_n(slot, __ATOMIC_RELAXED);
                while ((seen == 0 || position + 1 < seen) &&
                       !__atomic_compare_exchange_n(slot, &seen, position + 1, true, __ATOMIC_RELAXED,
                                                    __ATOMIC_RELAXED)) {
                }
            }
        }
        found.unknownVertexAt[piece] = unknownAt;
        checked[2 * piece] = normalsFound;
        checked[2 * piece + 1] = uvsFound;
    });
    joinPieceChecks(checked, withNormals, withUvs);
    return found;
}

// The numbering of numberCorners, found by pieces of the triangles on
// threads from each vertex's first corner: every corner that is its
// vertex's first corner, or equal to it, at once, and the few others
// through a table of the corners seen; then the vertices in order, counted
// piece by piece.
void numberCornersOnThreads(const GlmModel* model, const Triangles& tris, const CornerKeys& keys,
                            const Sharing& sharing, const FirstCorners& firsts, Export& out, Primitive& primitive)
{
    const size_t corners = 3 * tris.count;
    const size_t pieces = piecesFor(tris.count, sharing);
    const auto pieceCorners = [&](size_t piece) {
        const Range range = pieceOf(tris.count, piece, pieces);
        return Range{3 * range.from, 3 * range.to};
    };
    constexpr uint32_t kNone = kNoPosition;
    const uint32_t* const first = firsts.first.get();

    // Each corner's first equal corner; new: whether it is that one.
    uint32_t* const indices = out.indices.get() + out.indicesUsed;
    out.indicesUsed += corners;
    const std::unique_ptr<uint8_t[]> isNew(new uint8_t[corners]);
    adviseLargePages(isNew.get(), corners);
    std::vector<std::vector<uint32_t>> others(pieces);
    std::vector<size_t> firstNumber(pieces + 1, 0); // till counted: the new corners of the piece before
    workOnJobs(*sharing.crew, pieces, [&](size_t piece) {
        const Range range = pieceCorners(piece);
        size_t news = 0;
        for (size_t position = range.from; position < range.to; ++position) {
            const Corner corner = cornerAt(model, tris, position, keys);
            isNew[position] = 0;
            if (corner.vertex == 0 || corner.vertex > model->nverts) continue;
            const uint32_t earliest = first[corner.vertex] - 1;
            if (earliest == position) {
                indices[position] = earliest;
                isNew[position] = 1;
                ++news;
            } else if (cornerAt(model, tris, earliest, keys) == corner) {
                indices[position] = earliest;
            } else {
                others[piece].push_back(static_cast<uint32_t>(position));
            }
        }
        firstNumber[piece + 1] = news;
    });
    // A corner unlike its vertex's first is first of its kind where no
    // earlier one of the others equals it.
    std::unordered_map<Corner, uint32_t, HashCorner> known;
    for (size_t piece = 0; piece < pieces; ++piece) {
        for (const uint32_t position : others[piece]) {
            const auto found = known.emplace(cornerAt(model, tris, position, keys), position);
            indices[position] = found.first->second;
            if (found.second) {
                isNew[position] = 1;
                ++firstNumber[piece + 1];
            }
        }
    }
    others.clear();
    for (size_t piece = 0; piece < pieces; ++piece) firstNumber[piece + 1] += firstNumber[piece];
    const size_t vertices = firstNumber[pieces];
    Corner* const numbered = out.corners.get() + out.cornersUsed;
    out.cornersUsed += vertices;
    std::vector<Bounds> bounds(pieces, Bounds{});
    std::vector<uint32_t> notFiniteAt(pieces, kNone);
    workOnJobs(*sharing.crew, pieces, [&](size_t piece) {
        const Range range = pieceCorners(piece);
        size_t number = firstNumber[piece];
        Bounds pieceBounds{}; // kept here, not beside the other pieces' in memory
        for (size_t position = range.from; position < range.to; ++position) {
            if (!isNew[position]) continue;
            const Corner corner = cornerAt(model, tris, position, keys);
            const float* vertex = model->vertices + 3 * size_t(corner.vertex);
            if (!finite(vertex, 3)) {
                if (notFiniteAt[piece] == kNone) notFiniteAt[piece] = static_cast<uint32_t>(position);
                continue;
            }
            numbered[number] = corner;
            indices[position] = static_cast<uint32_t>(number++);
            measure(pieceBounds, vertex);
        }
        bounds[piece] = pieceBounds;
    });
    // The first corner at fault fails the primitive as numberCorners fails it.
    const uint32_t faultAt = std::min(*std::min_element(firsts.unknownVertexAt.begin(), firsts.unknownVertexAt.end()),
                                      *std::min_element(notFiniteAt.begin(), notFiniteAt.end()));
    if (faultAt != kNone) checkVertex(model, cornerAt(model, tris, faultAt, keys).vertex);
    workOnJobs(*sharing.crew, pieces, [&](size_t piece) {
        const Range range = pieceCorners(piece);
        for (size_t position = range.from; position < range.to; ++position) {
            if (!isNew[position]) indices[position] = indices[indices[position]];
        }
    });

    Bounds all = bounds[0];
    for (size_t piece = 1; piece < pieces; ++piece) {
        const Bounds& b = bounds[piece];
        if (!b.any) continue;
        measure(all, b.min);
        measure(all, b.max);
    }
    primitive.vertices = static_cast<uint32_t>(vertices);
    std::memcpy(primitive.min, all.min, sizeof all.min);
    std::memcpy(primitive.max, all.max, sizeof all.max);
}

// The MIME type glTF knows bytes by, from their first bytes: PNG or JPEG,
// else null.
const char* imageTypeOf(const std::string& bytes)
{
    if (bytes.compare(0, 8, "\x89PNG\r\n\x1a\n", 8) == 0) return "image/png";
    if (bytes.compare(0, 3, "\xff\xd8\xff", 3) == 0) return "image/jpeg";
    return nullptr;
}

// The big-endian number of size bytes at at; the caller has checked they
// are there.
uint32_t bigEndianAt(const std::string& bytes, size_t at, int size)
{
    uint32_t value = 0;
    for (int k = 0; k < size; ++k) value = value << 8 | static_cast<unsigned char>(bytes[at + size_t(k)]);
    return value;
}

// Whether a PNG's header is whole, as a reader of the file needs it: its
// first chunk an IHDR of 13 bytes, the chunks after it whole up to the
// first IDAT's start.
bool pngHeaderIsWhole(const std::string& bytes)
{
    for (size_t at = 8; at + 8 <= bytes.size();) {
        const uint64_t length = bigEndianAt(bytes, at, 4);
        const std::string_view type(bytes.data() + at + 4, 4);
        if (at == 8 && (type != "IHDR" || length != 13)) return false;
        if (type == "IDAT") return true;
        const uint64_t next = at + 12 + length;
        if (next > bytes.size()) return false;
        at = static_cast<size_t>(next);
    }
    return false;
}

// Whether a JPEG's header is whole, as a reader of the file needs it: its
// segments whole up to a frame's start, whose precision, height, width and
// count of components (1 or 3) are there; an image's scan or end before it
// is none.
bool jpegHeaderIsWhole(const std::string& bytes)
{
    for (size_t at = 2; at + 4 <= bytes.size();) {
        if (static_cast<unsigned char>(bytes[at]) != 0xff) return false;
        const auto marker = static_cast<unsigned char>(bytes[at + 1]);
        if (marker == 0xff) { // a fill byte
            ++at;
            continue;
        }
        if (marker == 0x01 || (marker >= 0xd0 && marker <= 0xd7)) { // no length
            at += 2;
            continue;
        }
        if (marker == 0xd8 || marker == 0xd9 || marker == 0xda) return false;
        const bool frame = marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 && marker != 0xcc;
        const uint32_t length = bigEndianAt(bytes, at + 2, 2);
        if (frame) {
            if (length < 8 || at + 10 > bytes.size()) return false;
            const auto components = static_cast<unsigned char>(bytes[at + 9]);
            return components == 1 || components == 3;
        }
        if (length < 2) return false;
        at += 2 + size_t{length};
    }
    return false;
}

// Why an image's bytes cannot be embedded, or empty when they can.
std::string imageFault(const std::string& bytes, const char* mimeType)
{
    if (!mimeType) return "glTF embeds PNG and JPEG images only";
    const bool png = std::strcmp(mimeType, "image/png") == 0;
    if (png ? pngHeaderIsWhole(bytes) : jpegHeaderIsWhole(bytes)) return "";
    return png ? "its PNG header is cut short or damaged" : "its JPEG header is cut short or damaged";
}

// The materials' images and textures, read once per file.
struct TextureSource {
    std::string libraryPath;                   // where relative file names start
    std::map<std::string, int> byPath;         // texture index, -1: left out
    std::map<std::pair<dev_t, ino_t>, int> byFile; // the same, by the file a path leads to
    std::map<uint64_t, int> madeMaterials;     // key: MTL index and the variant's bits
};

// The texture of a map, reading its image on first use; -1 when the map
// names none, or its image is left out (with a warning).
int textureFor(Export& out, TextureSource& source, const GlmTextureMap& map, std::vector<std::string>& warnings)
{
    if (!map.file || !map.file[0]) return -1;
    const std::string path = texturePathOf(source.libraryPath, map.file);
    const auto found = source.byPath.find(path);
    if (found != source.byPath.end()) return found->second;
    int& texture = source.byPath[path];
    texture = -1;
    const std::string shown = "\"" + escapeText(path, true) + "\"";
    Image image;
    struct stat identity;
    const std::string reason = readRegularFile(path, image.bytes, identity);
    if (!reason.empty()) {
        warnings.push_back("glTF output: texture " + shown + " left out: " + reason);
        return -1;
    }
    // One image for a file however the map lines name it.
    const auto [known, first] = source.byFile.emplace(std::make_pair(identity.st_dev, identity.st_ino), -1);
    if (!first) return texture = known->second;
    image.mimeType = imageTypeOf(image.bytes);
    const std::string fault = imageFault(image.bytes, image.mimeType);
    if (!fault.empty()) {
        warnings.push_back("glTF output: texture " + shown + " left out: " + fault);
        return -1;
    }
    checkBufferRoom(out, image.bytes.size() + 3);
    image.name = validUtf8(map.file);
    image.length = image.bytes.size();
    out.imageBytes += image.length + 3; // with room for its alignment
    out.images.push_back(std::move(image));
    texture = static_cast<int>(out.images.size() - 1);
    known->second = texture;
    return texture;
}

bool hasTextures(const GlmMaterial& material)
{
    for (const GlmTextureMap* map : {&material.mapDiffuse, &material.mapBump, &material.mapEmissive}) {
        if (map->file && map->file[0]) return true;
    }
    return false;
}

// The glTF material of MTL material index, made on its first use, for a
// primitive with texture coordinates (else without textures) and normals
// (else without a normal texture: a normal texture bends normals).
int materialFor(Export& out, TextureSource& source, const GlmMaterial& from, unsigned int index, bool textured,
                bool withNormals, std::vector<std::string>& warnings)
{
    const uint64_t key = 4 * uint64_t{index} + (textured ? 1 : 0) + (textured && withNormals ? 2 : 0);
    const auto found = source.madeMaterials.find(key);
    if (found != source.madeMaterials.end()) return found->second;
    Material m{validUtf8(from.name), {}, {}, -1, -1, -1, 1.0};
    if (textured) {
        m.baseTexture = textureFor(out, source, from.mapDiffuse, warnings);
        if (withNormals) m.normalTexture = textureFor(out, source, from.mapBump, warnings);
        m.emissiveTexture = textureFor(out, source, from.mapEmissive, warnings);
        if (m.normalTexture >= 0 && from.mapBump.bumpScaleGiven && std::isfinite(from.mapBump.bumpScale))
            m.normalScale = from.mapBump.bumpScale;
    }
    // A base colour texture stands for the diffuse colour, as the peers
    // that read MTL take it; the opacity is the colour's alpha.
    for (int k = 0; k < 3; ++k) m.baseColour[k] = m.baseTexture >= 0 ? 1.0 : unitInterval(from.diffuse[k]);
    m.baseColour[3] = std::isfinite(from.opacity) ? unitInterval(from.opacity) : 1.0;
    // Ke scales map_Ke; an emission texture without Ke shows as it is.
    const bool emissionGiven = from.given & GLM_MTL_KE;
    for (int k = 0; k < 3; ++k)
        m.emissive[k] = emissionGiven ? unitInterval(from.emissive[k]) : m.emissiveTexture >= 0 ? 1.0 : 0.0;
    out.materials.push_back(std::move(m));
    const int gltfIndex = static_cast<int>(out.materials.size() - 1);
    source.madeMaterials.emplace(key, gltfIndex);
    return gltfIndex;
}

// Which object each triangle position falls in: 0 none, k + 1 object k.
std::vector<uint32_t> objectsOfTriangles(const GlmModel* model)
{
    std::vector<uint32_t> objectOf;
    if (!model->objects || model->nobjects == 0) return objectOf;
    objectOf.assign(model->ntris, 0);
    for (unsigned int k = 0; k < model->nobjects; ++k) {
        const GlmObject& object = model->objects[k];
        for (unsigned int r = 0; r < object.nruns && object.runs; ++r) {
            const GlmObjectRun& run = object.runs[r];
            if (run.first > model->ntris || run.count > model->ntris - run.first)
                throw Unwritable{"an object names a triangle the model lacks"};
            std::fill(objectOf.begin() + run.first, objectOf.begin() + run.first + run.count, k + 1);
        }
    }
    return objectOf;
}

// A mesh's name: its group's as the file wrote it, but the object's for the
// reader's own "default" group, which holds an object's faces where no g
// line came.
const char* meshNameOf(const GlmModel* model, const GlmGroup* group, uint32_t object)
{
    if (object > 0 && std::strcmp(group->name, "default") == 0) return model->objects[object - 1].name;
    return shownGroupName(group->name);
}

// The scene's nodes: the meshes outside any object at the top, then a node
// per object, holding its one mesh itself or its meshes as children.
void arrangeNodes(Export& out, const GlmModel* model, const std::vector<uint32_t>& meshObjects)
{
    std::vector<uint32_t> order(meshObjects.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = static_cast<uint32_t>(i);
    std::stable_sort(order.begin(), order.end(),
                     [&](uint32_t a, uint32_t b) { return meshObjects[a] < meshObjects[b]; });
    out.nodes.reserve(order.size());
    for (size_t i = 0; i < order.size();) {
        const uint32_t object = meshObjects[order[i]];
        size_t end = i + 1;
        while (end < order.size() && meshObjects[order[end]] == object) ++end;
        if (object == 0) {
            for (; i < end; ++i) out.nodes.push_back({out.primitives[order[i]].name, order[i], 0});
            continue;
        }
        const char* name = model->objects[object - 1].name;
        if (end - i == 1) {
            out.nodes.push_back({name, order[i], 0});
        } else {
            out.nodes.push_back({name, kNoMesh, static_cast<uint32_t>(end - i)});
            for (size_t j = i; j < end; ++j) out.nodes.push_back({out.primitives[order[j]].name, order[j], 0});
        }
        i = end;
    }
}

// What the mode asks of every primitive.
struct Wanted {
    NormalSource normals;
    bool normalsWanted;
    bool uvs;
    bool materials;
};

// The primitive of one group's triangles in one object (or none), and its
// material, saying what it leaves out.
void addPrimitive(Export& out, TextureSource& textures, const GlmModel* model, const GlmGroup* group,
                  const Triangles& part, const char* name, const Wanted& wanted, const Sharing& sharing,
                  std::vector<std::string>& warnings)
{
    bool withNormals = wanted.normalsWanted;
    bool withUvs = wanted.uvs;
    // The table by vertex pays where the primitive has many corners, and
    // not far fewer than the model has vertices.
    const size_t corners = 3 * part.count;
    const bool onThreads = part.count >= sharing.manyTriangles && corners < UINT32_MAX && model->nverts / 8 <= corners;
    FirstCorners firsts;
    if (onThreads) firsts = findFirstCorners(model, part, wanted.normals, sharing, &withNormals, &withUvs);
    else checkCorners(model, part, wanted.normals, sharing, &withNormals, &withUvs);
    if (wanted.normalsWanted && !withNormals)
        warnings.push_back("glTF output: group \"" + validUtf8(name) +
                           "\" has corners without a usable normal: its normals were left out");
    if (wanted.uvs && !withUvs)
        warnings.push_back("glTF output: group \"" + validUtf8(name) +
                           "\" has corners without texture coordinates: its texture coordinates were left out");

    int material = -1;
    if (wanted.materials && group->material < model->nmtls) {
        const GlmMaterial& source = model->mtls[group->material];
        if (!withUvs && hasTextures(source))
            warnings.push_back("glTF output: group \"" + validUtf8(name) +
                               "\" has no texture coordinates: the textures of its material \"" +
                               validUtf8(source.name) + "\" were left out");
        else if (!withNormals && source.mapBump.file && source.mapBump.file[0])
            warnings.push_back("glTF output: group \"" + validUtf8(name) +
                               "\" has no normals: the normal texture of its material \"" + validUtf8(source.name) +
                               "\" was left out");
        material = materialFor(out, textures, source, group->material, withUvs, withNormals, warnings);
    }
    Primitive primitive{0,
                        static_cast<uint32_t>(3 * part.count),
                        material,
                        withNormals,
                        withUvs,
                        model->colors != nullptr,
                        material >= 0 && out.materials[size_t(material)].normalTexture >= 0,
                        {0, 0, 0},
                        {0, 0, 0},
                        name,
                        out.cornersUsed,
                        out.indicesUsed,
                        out.bufferBytes};
    const CornerKeys keys{wanted.normals, withNormals, withUvs};
    if (onThreads)
        numberCornersOnThreads(model, part, keys, sharing, firsts, out, primitive);
    else
        numberCorners(model, part, keys, out, primitive);
    const uint64_t floats = uint64_t{primitive.vertices} *
                            (3 + (withNormals ? 3 : 0) + (withUvs ? 2 : 0) + (primitive.colours ? 3 : 0) +
                             (primitive.tangents ? 4 : 0));
    checkBufferRoom(out, 4 * (floats + primitive.indices));
    out.bufferBytes += 4 * (floats + primitive.indices);
    out.primitives.push_back(primitive);
}

// Whether every triangle the group names is the model's, looked at by
// pieces on threads.
bool namesOnlyItsModelsTriangles(const GlmModel* model, const GlmGroup* group, const Sharing& sharing)
{
    const size_t pieces = piecesFor(group->ntris, sharing);
    std::vector<uint8_t> lacking(pieces, 0);
    workOnJobs(*sharing.crew, pieces, [&](size_t piece) {
        const Range range = pieceOf(group->ntris, piece, pieces);
        bool lacks = false;
        for (size_t i = range.from; i < range.to; ++i) lacks |= group->tris[i] >= model->ntris;
        lacking[piece] = lacks;
    });
    return std::find(lacking.begin(), lacking.end(), 1) == lacking.end();
}

Export gatherExport(const GlmModel* model, unsigned int mode, const Sharing& sharing, std::vector<std::string>& warnings)
{
    const bool smooth = mode & DRAW_SMOOTH;
    const Wanted wanted{{smooth ? model->normals : model->facetnorms, smooth ? model->nnorms : model->nfacets, !smooth},
                        (mode & (DRAW_SMOOTH | DRAW_FLAT)) != 0,
                        (mode & DRAW_TEXTURE) != 0,
                        (mode & DRAW_MATERIAL) && model->mtls};

    Export out;
    out.normals = wanted.normals;
    TextureSource textures;
    if (model->mtllib && model->path) textures.libraryPath = libraryPathOf(model);
    const std::vector<uint32_t> objectOf = objectsOfTriangles(model);
    std::vector<uint32_t> meshObjects; // each mesh's object, as objectOf has it
    std::vector<unsigned int> tris;
    const std::vector<const GlmGroup*> groups = groupsInFileOrder(model);
    size_t corners = 0;
    for (const GlmGroup* group : groups) corners += 3 * size_t{group->ntris};
    out.corners.reset(new Corner[corners]);
    out.indices.reset(new uint32_t[corners]);
    adviseLargePages(out.corners.get(), corners * sizeof(Corner));
    adviseLargePages(out.indices.get(), corners * sizeof(uint32_t));
    for (const GlmGroup* group : groups) {
        if (group->ntris == 0) continue;
        if (!namesOnlyItsModelsTriangles(model, group, sharing))
            throw Unwritable{"a group names a triangle the model lacks"};
        // A mesh per object the group's triangles fall in: runs of them,
        // sorted by object where the model has objects.
        const unsigned int* positions = group->tris;
        if (!objectOf.empty()) {
            tris.assign(group->tris, group->tris + group->ntris);
            std::stable_sort(tris.begin(), tris.end(),
                             [&](unsigned int a, unsigned int b) { return objectOf[a] < objectOf[b]; });
            positions = tris.data();
        }
        for (size_t first = 0; first < group->ntris;) {
            const uint32_t object = objectOf.empty() ? 0 : objectOf[positions[first]];
            size_t end = objectOf.empty() ? group->ntris : first + 1;
            while (end < group->ntris && objectOf[positions[end]] == object) ++end;
            addPrimitive(out, textures, model, group, {positions + first, end - first},
                         meshNameOf(model, group, object), wanted, sharing, warnings);
            meshObjects.push_back(object);
            first = end;
        }
    }
    if (out.primitives.empty()) throw Unwritable{"the model has no triangles, and a glTF mesh needs some"};
    arrangeNodes(out, model, meshObjects);
    return out;
}

// Floats and indices go into the buffer little-endian, as the machine has them.
void storeFloats(char* at, const float* values, size_t count)
{
    std::memcpy(at, values, count * sizeof(float));
}

void loadFloats(const char* at, float* values, size_t count)
{
    std::memcpy(values, at, count * sizeof(float));
}

// Where a primitive's accessors start in the buffer.
struct Layout {
    uint64_t positions;
    uint64_t normals;
    uint64_t uvs;
    uint64_t colours;
    uint64_t tangents;
    uint64_t indices;
};

Layout layoutOf(const Primitive& p)
{
    const uint64_t floats = 4 * uint64_t{p.vertices};
    Layout at{};
    at.positions = p.offset;
    at.normals = at.positions + 3 * floats;
    at.uvs = at.normals + (p.normals ? 3 * floats : 0);
    at.colours = at.uvs + (p.uvs ? 2 * floats : 0);
    at.tangents = at.colours + (p.colours ? 3 * floats : 0);
    at.indices = at.tangents + (p.tangents ? 4 * floats : 0);
    return at;
}

// Piece piece of pieces of a primitive's data: its share of the vertices'
// attributes and of the indices.
void fillPiece(char* buffer, const GlmModel* model, const Export& out, const Primitive& p, size_t piece,
               size_t pieces)
{
    const Layout at = layoutOf(p);
    const Range vertices = pieceOf(p.vertices, piece, pieces);
    for (size_t v = vertices.from; v < vertices.to; ++v) {
        const Corner& corner = out.corners[p.firstCorner + v];
        storeFloats(buffer + at.positions + 12 * v, model->vertices + 3 * size_t(corner.vertex), 3);
        if (p.normals) {
            float unit[3];
            unitNormal(out.normals.normals + 3 * size_t(corner.normal), unit);
            storeFloats(buffer + at.normals + 12 * v, unit, 3);
        }
        if (p.uvs) {
            // OBJ puts v = 0 at the bottom of an image, glTF at the top.
            const float* uv = model->uvs + 2 * size_t(corner.uv);
            const float turned[2] = {uv[0], 1.0f - uv[1]};
            storeFloats(buffer + at.uvs + 8 * v, turned, 2);
        }
        if (p.colours) {
            const float* colour = model->colors + 3 * size_t(corner.vertex);
            float clamped[3];
            for (int c = 0; c < 3; ++c) clamped[c] = static_cast<float>(unitInterval(colour[c]));
            storeFloats(buffer + at.colours + 12 * v, clamped, 3);
        }
    }
    const Range indices = pieceOf(p.indices, piece, pieces);
    std::memcpy(buffer + at.indices + 4 * indices.from, out.indices.get() + p.firstIndex + indices.from,
                4 * (indices.to - indices.from));
}

// Tangents for a normal texture, from each vertex's triangles' directions
// of growing u, made perpendicular to its normal; the fourth component says
// whether v grows along normal x tangent (1) or against it (-1). A vertex
// whose texture coordinates give no direction gets any perpendicular one.
void fillTangents(char* buffer, const Primitive& p)
{
    const Layout at = layoutOf(p);
    const size_t count = p.vertices;
    const auto corner = [&](size_t i) {
        uint32_t index;
        std::memcpy(&index, buffer + at.indices + 4 * i, 4);
        return size_t{index};
    };
    const auto floatAt = [&](uint64_t start, size_t i) {
        float value;
        loadFloats(buffer + start + 4 * i, &value, 1);
        return value;
    };
    std::vector<double> along(3 * count, 0.0);
    std::vector<double> across(3 * count, 0.0);
    for (size_t t = 0; t + 2 < p.indices; t += 3) {
        const size_t c[3] = {corner(t), corner(t + 1), corner(t + 2)};
        double e1[3], e2[3];
        for (size_t k = 0; k < 3; ++k) {
            const float p0 = floatAt(at.positions, 3 * c[0] + k);
            e1[k] = double(floatAt(at.positions, 3 * c[1] + k)) - p0;
            e2[k] = double(floatAt(at.positions, 3 * c[2] + k)) - p0;
        }
        const float uv0[2] = {floatAt(at.uvs, 2 * c[0]), floatAt(at.uvs, 2 * c[0] + 1)};
        const double du1 = double(floatAt(at.uvs, 2 * c[1])) - uv0[0];
        const double dv1 = double(floatAt(at.uvs, 2 * c[1] + 1)) - uv0[1];
        const double du2 = double(floatAt(at.uvs, 2 * c[2])) - uv0[0];
        const double dv2 = double(floatAt(at.uvs, 2 * c[2] + 1)) - uv0[1];
        const double area = du1 * dv2 - du2 * dv1;
        if (!(std::fabs(area) > 0) || !std::isfinite(area)) continue;
        for (const size_t v : c) {
            for (size_t k = 0; k < 3; ++k) {
                along[3 * v + k] += (e1[k] * dv2 - e2[k] * dv1) / area;
                across[3 * v + k] += (e2[k] * du1 - e1[k] * du2) / area;
            }
        }
    }
    for (size_t v = 0; v < count; ++v) {
        float n[3];
        loadFloats(buffer + at.normals + 12 * v, n, 3);
        double* t = &along[3 * v];
        const double* b = &across[3 * v];
        const auto dot = [](const double* a, const float* c) { return a[0] * c[0] + a[1] * c[1] + a[2] * c[2]; };
        double d = dot(t, n);
        for (int k = 0; k < 3; ++k) t[k] -= d * n[k];
        double length = std::sqrt(t[0] * t[0] + t[1] * t[1] + t[2] * t[2]);
        if (!(length > 1e-12) || !std::isfinite(length)) {
            // Any direction perpendicular to the normal: the axis it leans on least, less its share along it.
            const int axis = std::fabs(n[0]) < std::fabs(n[1]) ? (std::fabs(n[0]) < std::fabs(n[2]) ? 0 : 2)
                                                                : (std::fabs(n[1]) < std::fabs(n[2]) ? 1 : 2);
            for (int k = 0; k < 3; ++k) t[k] = (k == axis ? 1.0 : 0.0) - n[axis] * double(n[k]);
            length = std::sqrt(t[0] * t[0] + t[1] * t[1] + t[2] * t[2]);
        }
        const double cross[3] = {n[1] * t[2] - n[2] * t[1], n[2] * t[0] - n[0] * t[2], n[0] * t[1] - n[1] * t[0]};
        d = cross[0] * b[0] + cross[1] * b[1] + cross[2] * b[2];
        const float tangent[4] = {static_cast<float>(t[0] / length), static_cast<float>(t[1] / length),
                                  static_cast<float>(t[2] / length), d < 0 ? -1.0f : 1.0f};
        storeFloats(buffer + at.tangents + 16 * v, tangent, 4);
    }
}

// The binary buffer, out.bufferBytes long, with a .glb's images after the
// primitives' data: each primitive's attributes and indices by pieces on
// threads, then its tangents.
void fillBuffer(char* buffer, const GlmModel* model, const Export& out, const Sharing& sharing, bool binary)
{
    struct Piece {
        uint32_t primitive;
        uint32_t piece;
        uint32_t pieces;
    };
    std::vector<Piece> pieces;
    for (size_t i = 0; i < out.primitives.size(); ++i) {
        const auto count = static_cast<uint32_t>(piecesFor(out.primitives[i].indices / 3, sharing));
        for (uint32_t piece = 0; piece < count; ++piece) pieces.push_back({static_cast<uint32_t>(i), piece, count});
    }
    workOnJobs(*sharing.crew, pieces.size(), [&](size_t job) {
        const Piece& piece = pieces[job];
        fillPiece(buffer, model, out, out.primitives[piece.primitive], piece.piece, piece.pieces);
    });
    for (const Primitive& p : out.primitives) {
        if (p.tangents) fillTangents(buffer, p);
    }
    if (binary) {
        uint64_t end = layoutOf(out.primitives.back()).indices + 4 * uint64_t{out.primitives.back().indices};
        for (const Image& image : out.images) {
            std::memset(buffer + end, 0, image.offset - end);
            std::memcpy(buffer + image.offset, image.bytes.data(), image.bytes.size());
            end = image.offset + image.length;
        }
    }
}

// Where the JSON goes: counted first, so that the file is made once at its
// full size, then written.
struct Sink {
    char* text; // null: only count
    size_t size = 0;

    void put(const char* bytes, size_t length)
    {
        if (text) std::memcpy(text + size, bytes, length);
        size += length;
    }
    void put(const char* bytes) { put(bytes, std::strlen(bytes)); }
    void put(const std::string& bytes) { put(bytes.data(), bytes.size()); }
    void put(uint64_t value)
    {
        char digits[24];
        const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
        put(digits, size_t(end - digits));
    }
    // A finite double, shortest form, ".0" after a whole number as the JSON
    // library writes it.
    void putNumber(double value)
    {
        char digits[40];
        char* end = std::to_chars(digits, digits + sizeof digits - 2, value).ptr;
        if (std::find_if(digits, end, [](char c) { return c == '.' || c == 'e'; }) == end) {
            *end++ = '.';
            *end++ = '0';
        }
        put(digits, size_t(end - digits));
    }
    void putNumbers(const double* values, int count)
    {
        put("[");
        for (int k = 0; k < count; ++k) {
            if (k) put(",");
            putNumber(values[k]);
        }
        put("]");
    }
    // A name from the model as a JSON string of valid UTF-8: as it is when
    // it needs no escape (every byte printable ASCII, no quote or
    // backslash), as most names do, else through the JSON library.
    void putName(const char* name)
    {
        if (!name) name = "";
        if (isPlainName(name)) {
            put("\"");
            put(name);
            put("\"");
        } else {
            put(nlohmann::json(validUtf8(name)).dump());
        }
    }
    static bool isPlainName(const char* name)
    {
        for (const char* c = name; *c; ++c) {
            if (*c < 0x20 || *c > 0x7e || *c == '"' || *c == '\\') return false;
        }
        return true;
    }
};

// An accessor's members up to its count; the caller puts the rest.
void putAccessor(Sink& sink, uint64_t view, int componentType, uint64_t count)
{
    if (view) sink.put(",");
    sink.put("{\"bufferView\":");
    sink.put(view);
    sink.put(",\"componentType\":");
    sink.put(uint64_t(componentType));
    sink.put(",\"count\":");
    sink.put(count);
}

void putAccessors(Sink& sink, const Export& out)
{
    sink.put("\"accessors\":[");
    uint64_t view = 0;
    for (const Primitive& p : out.primitives) {
        putAccessor(sink, view++, kFloatComponent, p.vertices);
        const double min[3] = {p.min[0], p.min[1], p.min[2]};
        const double max[3] = {p.max[0], p.max[1], p.max[2]};
        sink.put(",\"max\":");
        sink.putNumbers(max, 3);
        sink.put(",\"min\":");
        sink.putNumbers(min, 3);
        sink.put(",\"type\":\"VEC3\"}");
        const auto putAttribute = [&](bool present, const char* type) {
            if (!present) return;
            putAccessor(sink, view++, kFloatComponent, p.vertices);
            sink.put(type);
        };
        putAttribute(p.normals, ",\"type\":\"VEC3\"}");
        putAttribute(p.uvs, ",\"type\":\"VEC2\"}");
        putAttribute(p.colours, ",\"type\":\"VEC3\"}");
        putAttribute(p.tangents, ",\"type\":\"VEC4\"}");
        putAccessor(sink, view++, kIndexComponent, p.indices);
        sink.put(",\"type\":\"SCALAR\"}");
    }
    sink.put("]");
}

// A view; target 0: none (an image's).
void putView(Sink& sink, uint64_t offset, uint64_t length, int target)
{
    if (offset) sink.put(","); // only the first view starts at 0
    sink.put("{\"buffer\":0,\"byteLength\":");
    sink.put(length);
    if (offset) { // 0 is glTF's default, left out
        sink.put(",\"byteOffset\":");
        sink.put(offset);
    }
    if (target) {
        sink.put(",\"target\":");
        sink.put(uint64_t(target));
    }
    sink.put("}");
}

void putBufferViews(Sink& sink, const Export& out, bool binary)
{
    sink.put("\"bufferViews\":[");
    uint64_t offset = 0;
    for (const Primitive& p : out.primitives) {
        const uint64_t floats = 4 * uint64_t{p.vertices};
        const auto putNext = [&](uint64_t length, int target) {
            putView(sink, offset, length, target);
            offset += length;
        };
        putNext(3 * floats, kVertexTarget);
        if (p.normals) putNext(3 * floats, kVertexTarget);
        if (p.uvs) putNext(2 * floats, kVertexTarget);
        if (p.colours) putNext(3 * floats, kVertexTarget);
        if (p.tangents) putNext(4 * floats, kVertexTarget);
        putNext(4 * uint64_t{p.indices}, kIndexTarget);
    }
    if (binary) {
        for (const Image& image : out.images) putView(sink, image.offset, image.length, 0);
    }
    sink.put("]");
}

void putBase64(Sink& sink, const std::string& bytes)
{
    static const char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    char chunk[4096];
    size_t used = 0;
    for (size_t i = 0; i < bytes.size(); i += 3) {
        const size_t left = bytes.size() - i;
        uint32_t word = uint32_t(static_cast<unsigned char>(bytes[i])) << 16;
        if (left > 1) word |= uint32_t(static_cast<unsigned char>(bytes[i + 1])) << 8;
        if (left > 2) word |= uint32_t(static_cast<unsigned char>(bytes[i + 2]));
        chunk[used++] = digits[(word >> 18) & 63];
        chunk[used++] = digits[(word >> 12) & 63];
        chunk[used++] = left > 1 ? digits[(word >> 6) & 63] : '=';
        chunk[used++] = left > 2 ? digits[word & 63] : '=';
        if (used == sizeof chunk) {
            sink.put(chunk, used);
            used = 0;
        }
    }
    sink.put(chunk, used);
}

// The images: a .glb's in its buffer after the primitives' data, a .gltf's
// as data URIs.
void putImages(Sink& sink, const Export& out, bool binary)
{
    sink.put("\"images\":[");
    uint64_t view = 0;
    for (const Primitive& p : out.primitives) view += 2 + uint64_t{p.normals} + p.uvs + p.colours + p.tangents;
    for (size_t i = 0; i < out.images.size(); ++i) {
        const Image& image = out.images[i];
        if (i) sink.put(",");
        sink.put("{");
        if (binary) {
            sink.put("\"bufferView\":");
            sink.put(view++);
            sink.put(",\"mimeType\":\"");
            sink.put(image.mimeType);
            sink.put("\",");
        }
        sink.put("\"name\":");
        sink.put(nlohmann::json(image.name).dump());
        if (!binary) {
            sink.put(",\"uri\":\"data:");
            sink.put(image.mimeType);
            sink.put(";base64,");
            putBase64(sink, image.bytes);
            sink.put("\"");
        }
        sink.put("}");
    }
    sink.put("]");
}

// "member":[values], and the comma after it.
void putNumbersMember(Sink& sink, const char* member, const double* values, int count)
{
    sink.put("\"");
    sink.put(member);
    sink.put("\":");
    sink.putNumbers(values, count);
    sink.put(",");
}

// "member":{"index":texture}, and the comma after it.
void putTextureMember(Sink& sink, const char* member, int texture)
{
    sink.put("\"");
    sink.put(member);
    sink.put("\":{\"index\":");
    sink.put(uint64_t(texture));
    sink.put("},");
}

// A material's members in the order of their names, each left out where it
// holds glTF's default.
void putMaterials(Sink& sink, const Export& out)
{
    sink.put("\"materials\":[");
    for (size_t i = 0; i < out.materials.size(); ++i) {
        const Material& m = out.materials[i];
        if (i) sink.put(",");
        sink.put("{");
        if (m.baseColour[3] < 1) sink.put("\"alphaMode\":\"BLEND\",");
        if (m.emissive[0] > 0 || m.emissive[1] > 0 || m.emissive[2] > 0)
            putNumbersMember(sink, "emissiveFactor", m.emissive, 3);
        if (m.emissiveTexture >= 0) putTextureMember(sink, "emissiveTexture", m.emissiveTexture);
        sink.put("\"name\":");
        sink.put(nlohmann::json(m.name).dump());
        if (m.normalTexture >= 0) {
            sink.put(",\"normalTexture\":{\"index\":");
            sink.put(uint64_t(m.normalTexture));
            if (m.normalScale != 1) {
                sink.put(",\"scale\":");
                sink.putNumber(m.normalScale);
            }
            sink.put("}");
        }
        // MTL describes a plastic-like surface lit by its diffuse colour: no
        // metal, no sheen (a roughness of 1 is glTF's default, left out).
        sink.put(",\"pbrMetallicRoughness\":{");
        if (m.baseColour[0] != 1 || m.baseColour[1] != 1 || m.baseColour[2] != 1 || m.baseColour[3] != 1)
            putNumbersMember(sink, "baseColorFactor", m.baseColour, 4);
        if (m.baseTexture >= 0) putTextureMember(sink, "baseColorTexture", m.baseTexture);
        sink.put("\"metallicFactor\":0.0}}");
    }
    sink.put("]");
}

void putMeshes(Sink& sink, const Export& out)
{
    sink.put("\"meshes\":[");
    uint64_t accessor = 0;
    for (size_t i = 0; i < out.primitives.size(); ++i) {
        const Primitive& p = out.primitives[i];
        if (i) sink.put(",");
        sink.put("{\"name\":");
        sink.putName(p.name);
        // Attributes in the order of their names.
        const uint64_t position = accessor++;
        const uint64_t normal = p.normals ? accessor++ : 0;
        const uint64_t uv = p.uvs ? accessor++ : 0;
        const uint64_t colour = p.colours ? accessor++ : 0;
        const uint64_t tangent = p.tangents ? accessor++ : 0;
        sink.put(",\"primitives\":[{\"attributes\":{");
        if (p.colours) {
            sink.put("\"COLOR_0\":");
            sink.put(colour);
            sink.put(",");
        }
        if (p.normals) {
            sink.put("\"NORMAL\":");
            sink.put(normal);
            sink.put(",");
        }
        sink.put("\"POSITION\":");
        sink.put(position);
        if (p.tangents) {
            sink.put(",\"TANGENT\":");
            sink.put(tangent);
        }
        if (p.uvs) {
            sink.put(",\"TEXCOORD_0\":");
            sink.put(uv);
        }
        sink.put("},\"indices\":");
        sink.put(accessor++);
        if (p.material >= 0) {
            sink.put(",\"material\":");
            sink.put(uint64_t(p.material));
        }
        sink.put(",\"mode\":");
        sink.put(uint64_t{kTriangles});
        sink.put("}]}");
    }
    sink.put("]");
}

void putNodes(Sink& sink, const Export& out)
{
    sink.put("\"nodes\":[");
    for (size_t i = 0; i < out.nodes.size(); ++i) {
        const Node& node = out.nodes[i];
        sink.put(i ? ",{" : "{");
        if (node.children) {
            sink.put("\"children\":[");
            for (uint32_t c = 1; c <= node.children; ++c) {
                if (c > 1) sink.put(",");
                sink.put(uint64_t{i + c});
            }
            sink.put("],");
        }
        if (node.mesh != kNoMesh) {
            sink.put("\"mesh\":");
            sink.put(uint64_t{node.mesh});
            sink.put(",");
        }
        sink.put("\"name\":");
        sink.putName(node.name);
        sink.put("}");
    }
    sink.put("]");
}

// The scene holds the nodes that are no other's child.
void putScenes(Sink& sink, const Export& out)
{
    sink.put("\"scene\":0,\"scenes\":[{\"nodes\":[");
    for (size_t i = 0; i < out.nodes.size(); i += 1 + out.nodes[i].children) {
        if (i) sink.put(",");
        sink.put(uint64_t{i});
    }
    sink.put("]}]");
}

void putTextures(Sink& sink, const Export& out)
{
    sink.put("\"textures\":[");
    for (size_t i = 0; i < out.images.size(); ++i) {
        sink.put(i ? ",{\"source\":" : "{\"source\":");
        sink.put(uint64_t{i});
        sink.put("}");
    }
    sink.put("]");
}

// The whole JSON, its members in the order of their names.
void putJson(Sink& sink, const Export& out, bool binary)
{
    sink.put("{");
    putAccessors(sink, out);
    sink.put(",\"asset\":{\"generator\":\"velmora-obj " VELMORA_VERSION "\",\"version\":\"2.0\"},");
    putBufferViews(sink, out, binary);
    sink.put(",\"buffers\":[{\"byteLength\":");
    sink.put(out.bufferBytes);
    if (!binary) {
        sink.put(",\"uri\":\"data:application/octet-stream;base64,");
        putBase64(sink, out.buffer);
        sink.put("\"");
    }
    sink.put("}],");
    if (!out.images.empty()) {
        putImages(sink, out, binary);
        sink.put(",");
    }
    if (!out.materials.empty()) {
        putMaterials(sink, out);
        sink.put(",");
    }
    putMeshes(sink, out);
    sink.put(",");
    putNodes(sink, out);
    sink.put(",");
    putScenes(sink, out);
    if (!out.images.empty()) {
        sink.put(",");
        putTextures(sink, out);
    }
    sink.put("}");
}

// A .glb's images go into its buffer after the primitives' data, each at a
// 4-byte boundary.
void placeImages(Export& out)
{
    out.imageBytes = 0;
    for (Image& image : out.images) {
        image.offset = (out.bufferBytes + 3) & ~uint64_t{3};
        out.bufferBytes = image.offset + image.length;
    }
}

void putWord(char* bytes, uint32_t value)
{
    for (int k = 0; k < 4; ++k) bytes[k] = static_cast<char>((value >> (8 * k)) & 0xff);
}

// A .glb: header, the JSON chunk padded with blanks, the binary chunk
// padded with zeros; every length little-endian. The buffer is made where
// it stands in the file, and the file where place puts it.
void encodeBinary(const GlmModel* model, const Export& out, const Sharing& sharing, const GltfPlace& place,
                  GltfOutput& output)
{
    Sink counter{nullptr};
    putJson(counter, out, true);
    const size_t jsonLength = (counter.size + 3) & ~size_t{3};
    const size_t binaryLength = (out.bufferBytes + 3) & ~size_t{3};
    output.size = 12 + 8 + jsonLength + 8 + binaryLength;
    char* bytes = place ? place(output.size, *sharing.crew) : nullptr;
    if (!bytes) {
        output.bytes.reset(new char[output.size]);
        bytes = output.bytes.get();
    }
    Sink sink{bytes + 20};
    putJson(sink, out, true);
    std::memset(bytes + 20 + counter.size, ' ', jsonLength - counter.size);
    std::memset(bytes + output.size - (binaryLength - out.bufferBytes), 0, binaryLength - out.bufferBytes);

    std::memcpy(bytes, "glTF", 4);
    putWord(bytes + 4, 2);
    putWord(bytes + 8, static_cast<uint32_t>(output.size));
    putWord(bytes + 12, static_cast<uint32_t>(jsonLength));
    putWord(bytes + 16, 0x4E4F534Au); // "JSON"
    putWord(bytes + 20 + jsonLength, static_cast<uint32_t>(binaryLength));
    putWord(bytes + 24 + jsonLength, 0x004E4942u); // "BIN\0"
    fillBuffer(bytes + 28 + jsonLength, model, out, sharing, true);
}

// A .gltf: the JSON with the buffer inside it, and a line end.
void encodeText(const GlmModel* model, Export& out, const Sharing& sharing, GltfOutput& output)
{
    out.buffer.resize(out.bufferBytes);
    fillBuffer(&out.buffer[0], model, out, sharing, false);
    Sink counter{nullptr};
    putJson(counter, out, false);
    output.size = counter.size + 1;
    output.bytes.reset(new char[output.size]);
    Sink sink{output.bytes.get()};
    putJson(sink, out, false);
    output.bytes[counter.size] = '\n';
}

GltfOutput encode(const GlmModel* model, unsigned int mode, bool binary, const Sharing& sharing,
                  const GltfPlace& place = nullptr)
{
    GltfOutput output;
    try {
        mode = servedMode(model, mode, output.warnings);
        Export out = gatherExport(model, mode, sharing, output.warnings);
        if (binary) placeImages(out);
        if (binary) encodeBinary(model, out, sharing, place, output);
        else encodeText(model, out, sharing, output);
        output.written = true;
    } catch (const Unwritable& unwritable) {
        output.problem = unwritable.why;
    } catch (const std::bad_alloc&) {
        output.problem = "out of memory";
    }
    return output;
}

} // namespace

GltfOutput encodeGltf(const GlmModel* model, unsigned int mode, bool binary, unsigned int threads,
                      const GltfPlace& place)
{
    WorkCrew crew(threadsFor(threads));
    return encode(model, mode, binary, {threadsFor(threads), kManyTriangles, kPieceTriangles, &crew}, place);
}

GltfOutput encodeGltfSharing(const GlmModel* model, unsigned int mode, bool binary, unsigned int threads,
                             size_t manyTriangles, size_t pieceTriangles)
{
    WorkCrew crew(threadsFor(threads));
    return encode(model, mode, binary,
                  {threadsFor(threads), manyTriangles, std::max<size_t>(1, pieceTriangles), &crew});
}
