// glTF 2.0 written as text of its own: a few small records per primitive
// beside the binary buffer, then the JSON in one pass into a string of the
// exact size, so that a model of many groups costs little beyond its data
// and the file.
#include "gltf_export.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <unordered_map>

#include <nlohmann/json.hpp>

#include "tool.h"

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

// One group's data, ready for its accessors.
struct PrimitiveData {
    std::vector<float> positions;
    std::vector<float> normals;
    std::vector<float> uvs;
    std::vector<uint32_t> indices;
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

// A unit normal from normal, or false when it has no direction.
bool unitNormal(const float* normal, float unit[3])
{
    if (!finite(normal, 3)) return false;
    const double length = std::sqrt(double(normal[0]) * normal[0] + double(normal[1]) * normal[1] +
                                    double(normal[2]) * normal[2]);
    if (!(length > 0) || !std::isfinite(length)) return false;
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

// Whether every corner of the group has a normal with a direction, and a
// texture coordinate, in range; a primitive carries an attribute only when
// all its corners can.
void checkCorners(const GlmModel* model, const GlmGroup* group, const NormalSource& normals, bool* withNormals,
                  bool* withUvs)
{
    for (unsigned int i = 0; i < group->ntris && (*withNormals || *withUvs); ++i) {
        const GlmTriangle& triangle = model->tris[group->tris[i]];
        for (int k = 0; k < 3; ++k) {
            const unsigned int n = normalIndexOf(triangle, k, normals);
            float unit[3];
            if (*withNormals && (n == 0 || n > normals.count || !unitNormal(normals.normals + 3 * size_t(n), unit)))
                *withNormals = false;
            const unsigned int t = triangle.ti[k];
            if (*withUvs && (t == 0 || t > model->nuvs || !finite(model->uvs + 2 * size_t(t), 2))) *withUvs = false;
        }
    }
}

PrimitiveData gatherPrimitive(const GlmModel* model, const GlmGroup* group, const NormalSource& normals,
                              bool withNormals, bool withUvs)
{
    PrimitiveData data;
    std::unordered_map<Corner, uint32_t, HashCorner> known;
    data.indices.reserve(3 * size_t(group->ntris));
    for (unsigned int i = 0; i < group->ntris; ++i) {
        const GlmTriangle& triangle = model->tris[group->tris[i]];
        for (int k = 0; k < 3; ++k) {
            const Corner corner{triangle.vi[k], withNormals ? normalIndexOf(triangle, k, normals) : 0,
                                withUvs ? triangle.ti[k] : 0};
            const auto found = known.find(corner);
            if (found != known.end()) {
                data.indices.push_back(found->second);
                continue;
            }
            if (corner.vertex == 0 || corner.vertex > model->nverts)
                throw Unwritable{"a triangle names vertex " + std::to_string(corner.vertex) + " of " +
                                 std::to_string(model->nverts)};
            const float* position = model->vertices + 3 * size_t(corner.vertex);
            if (!finite(position, 3))
                throw Unwritable{"vertex " + std::to_string(corner.vertex) + " is not finite"};
            if (known.size() == UINT32_MAX) throw Unwritable{"a group has more corners than 32-bit indices reach"};
            const auto index = static_cast<uint32_t>(known.size());
            known.emplace(corner, index);
            data.indices.push_back(index);
            data.positions.insert(data.positions.end(), position, position + 3);
            if (withNormals) {
                float unit[3];
                unitNormal(normals.normals + 3 * size_t(corner.normal), unit);
                data.normals.insert(data.normals.end(), unit, unit + 3);
            }
            if (withUvs) {
                // OBJ puts v = 0 at the bottom of an image, glTF at the top.
                const float* uv = model->uvs + 2 * size_t(corner.uv);
                data.uvs.push_back(uv[0]);
                data.uvs.push_back(1.0f - uv[1]);
            }
        }
    }
    return data;
}

// One primitive as the JSON needs it; its accessors follow one another
// (position, normal, texture coordinate, indices) and each has a buffer view
// of its own, so their numbers and offsets follow from the counts.
struct Primitive {
    uint32_t vertices;
    uint32_t indices;
    int material; // -1: none
    bool normals;
    bool uvs;
    float min[3]; // the positions' bounds, as POSITION must carry them
    float max[3];
};

// An MTL material as glTF's.
struct Material {
    std::string name; // valid UTF-8
    double baseColour[4];
};

// Everything the JSON is written from.
struct Export {
    std::vector<Primitive> primitives; // in file order
    std::vector<Material> materials;   // in order of first use
    std::string buffer;                // the binary buffer
};

void appendBytes(std::string& buffer, const void* values, size_t size)
{
    buffer.append(static_cast<const char*>(values), size);
}

// Every element is 4 bytes, so every view stays aligned.
template <typename T>
void appendValues(std::string& buffer, const std::vector<T>& values)
{
    appendBytes(buffer, values.data(), values.size() * sizeof(T));
}

void measurePositions(const std::vector<float>& positions, Primitive& primitive)
{
    for (size_t i = 0; i < positions.size(); ++i) {
        const size_t axis = i % 3;
        if (i < 3 || positions[i] < primitive.min[axis]) primitive.min[axis] = positions[i];
        if (i < 3 || positions[i] > primitive.max[axis]) primitive.max[axis] = positions[i];
    }
}

// The glTF material of MTL material index, made on its first use.
int materialFor(Export& out, std::map<unsigned int, int>& made, const GlmMaterial& source, unsigned int index)
{
    const auto found = made.find(index);
    if (found != made.end()) return found->second;
    // MTL describes a plastic-like surface lit by its diffuse colour: no
    // metal, no sheen.
    out.materials.push_back({validUtf8(source.name),
                             {unitInterval(source.diffuse[0]), unitInterval(source.diffuse[1]),
                              unitInterval(source.diffuse[2]), unitInterval(source.diffuse[3])}});
    const int gltfIndex = static_cast<int>(out.materials.size() - 1);
    made.emplace(index, gltfIndex);
    return gltfIndex;
}

Export gatherExport(const GlmModel* model, unsigned int mode, std::vector<std::string>& warnings)
{
    const bool smooth = mode & DRAW_SMOOTH;
    const NormalSource normals{smooth ? model->normals : model->facetnorms, smooth ? model->nnorms : model->nfacets,
                               !smooth};
    const bool wantNormals = mode & (DRAW_SMOOTH | DRAW_FLAT);
    const bool wantUvs = mode & DRAW_TEXTURE;
    const bool wantMaterials = (mode & DRAW_MATERIAL) && model->mtls;

    Export out;
    std::map<unsigned int, int> materials;
    for (const GlmGroup* group : groupsInFileOrder(model)) {
        if (group->ntris == 0) continue;
        for (unsigned int i = 0; i < group->ntris; ++i) {
            if (group->tris[i] >= model->ntris) throw Unwritable{"a group names a triangle the model lacks"};
        }
        bool withNormals = wantNormals;
        bool withUvs = wantUvs;
        checkCorners(model, group, normals, &withNormals, &withUvs);
        if ((wantNormals && !withNormals) || (wantUvs && !withUvs)) {
            const std::string name = validUtf8(group->name);
            if (wantNormals && !withNormals)
                warnings.push_back("glTF output: group \"" + name + "\" has corners without a usable normal: its normals were left out");
            if (wantUvs && !withUvs)
                warnings.push_back("glTF output: group \"" + name +
                                   "\" has corners without texture coordinates: its texture coordinates were left out");
        }

        const PrimitiveData data = gatherPrimitive(model, group, normals, withNormals, withUvs);
        // A .glb's lengths are 32-bit; leave room for its JSON.
        const uint64_t bytes = 4 * (uint64_t{data.positions.size()} + data.normals.size() + data.uvs.size() +
                                    data.indices.size());
        if (out.buffer.size() + bytes > (uint64_t{1} << 32) - (uint64_t{1} << 28))
            throw Unwritable{"the model is too large for one glTF buffer"};
        Primitive primitive{static_cast<uint32_t>(data.positions.size() / 3), static_cast<uint32_t>(data.indices.size()),
                            -1, withNormals, withUvs, {0, 0, 0}, {0, 0, 0}};
        measurePositions(data.positions, primitive);
        appendValues(out.buffer, data.positions);
        if (withNormals) appendValues(out.buffer, data.normals);
        if (withUvs) appendValues(out.buffer, data.uvs);
        appendValues(out.buffer, data.indices);
        if (wantMaterials && group->material < model->nmtls)
            primitive.material = materialFor(out, materials, model->mtls[group->material], group->material);
        out.primitives.push_back(primitive);
    }
    if (out.primitives.empty()) throw Unwritable{"the model has no triangles, and a glTF mesh needs some"};
    return out;
}

// Where the JSON goes: counted first, so that the string is made once at
// its full size, then written.
struct Sink {
    std::string* text; // null: only count
    size_t size = 0;

    void put(const char* bytes, size_t length)
    {
        size += length;
        if (text) text->append(bytes, length);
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
        if (p.normals) {
            putAccessor(sink, view++, kFloatComponent, p.vertices);
            sink.put(",\"type\":\"VEC3\"}");
        }
        if (p.uvs) {
            putAccessor(sink, view++, kFloatComponent, p.vertices);
            sink.put(",\"type\":\"VEC2\"}");
        }
        putAccessor(sink, view++, kIndexComponent, p.indices);
        sink.put(",\"type\":\"SCALAR\"}");
    }
    sink.put("]");
}

void putView(Sink& sink, uint64_t offset, uint64_t length, int target)
{
    if (offset) sink.put(","); // only the first view starts at 0
    sink.put("{\"buffer\":0,\"byteLength\":");
    sink.put(length);
    if (offset) { // 0 is glTF's default, left out
        sink.put(",\"byteOffset\":");
        sink.put(offset);
    }
    sink.put(",\"target\":");
    sink.put(uint64_t(target));
    sink.put("}");
}

void putBufferViews(Sink& sink, const Export& out)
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
        putNext(4 * uint64_t{p.indices}, kIndexTarget);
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

void putMaterials(Sink& sink, const Export& out)
{
    sink.put("\"materials\":[");
    for (size_t i = 0; i < out.materials.size(); ++i) {
        const Material& m = out.materials[i];
        if (i) sink.put(",");
        sink.put("{\"name\":");
        sink.put(nlohmann::json(m.name).dump());
        sink.put(",\"pbrMetallicRoughness\":{\"baseColorFactor\":");
        sink.putNumbers(m.baseColour, 4);
        // A roughness of 1 is glTF's default, left out.
        sink.put(",\"metallicFactor\":0.0}}");
    }
    sink.put("]");
}

void putMeshes(Sink& sink, const Export& out)
{
    sink.put("\"meshes\":[{\"primitives\":[");
    uint64_t accessor = 0;
    for (size_t i = 0; i < out.primitives.size(); ++i) {
        const Primitive& p = out.primitives[i];
        if (i) sink.put(",");
        // Attributes in the order of their names.
        const uint64_t position = accessor++;
        sink.put("{\"attributes\":{");
        if (p.normals) {
            sink.put("\"NORMAL\":");
            sink.put(accessor++);
            sink.put(",");
        }
        sink.put("\"POSITION\":");
        sink.put(position);
        if (p.uvs) {
            sink.put(",\"TEXCOORD_0\":");
            sink.put(accessor++);
        }
        sink.put("},\"indices\":");
        sink.put(accessor++);
        if (p.material >= 0) {
            sink.put(",\"material\":");
            sink.put(uint64_t(p.material));
        }
        sink.put(",\"mode\":");
        sink.put(uint64_t{kTriangles});
        sink.put("}");
    }
    sink.put("]}]");
}

// The whole JSON, its members in the order of their names.
void putJson(Sink& sink, const Export& out, bool binary)
{
    sink.put("{");
    putAccessors(sink, out);
    sink.put(",\"asset\":{\"generator\":\"velmora-obj " VELMORA_VERSION "\",\"version\":\"2.0\"},");
    putBufferViews(sink, out);
    sink.put(",\"buffers\":[{\"byteLength\":");
    sink.put(uint64_t{out.buffer.size()});
    if (!binary) {
        sink.put(",\"uri\":\"data:application/octet-stream;base64,");
        putBase64(sink, out.buffer);
        sink.put("\"");
    }
    sink.put("}],");
    if (!out.materials.empty()) {
        putMaterials(sink, out);
        sink.put(",");
    }
    putMeshes(sink, out);
    sink.put(",\"nodes\":[{\"mesh\":0}],\"scene\":0,\"scenes\":[{\"nodes\":[0]}]}");
}

void putWord(std::string& bytes, size_t at, uint32_t value)
{
    for (int k = 0; k < 4; ++k) bytes[at + size_t(k)] = static_cast<char>((value >> (8 * k)) & 0xff);
}

// A .glb: header, the JSON chunk padded with blanks, the binary chunk
// padded with zeros; every length little-endian.
std::string encodeBinary(const Export& out)
{
    Sink counter{nullptr};
    putJson(counter, out, true);
    const size_t jsonLength = (counter.size + 3) & ~size_t{3};
    const size_t binaryLength = (out.buffer.size() + 3) & ~size_t{3};
    const size_t total = 12 + 8 + jsonLength + 8 + binaryLength;
    std::string bytes;
    bytes.reserve(total);
    bytes.assign(20, '\0');
    Sink sink{&bytes};
    putJson(sink, out, true);
    bytes.append(jsonLength - counter.size, ' ');
    bytes.append(8, '\0');
    bytes += out.buffer;
    bytes.append(binaryLength - out.buffer.size(), '\0');

    std::memcpy(&bytes[0], "glTF", 4);
    putWord(bytes, 4, 2);
    putWord(bytes, 8, static_cast<uint32_t>(total));
    putWord(bytes, 12, static_cast<uint32_t>(jsonLength));
    putWord(bytes, 16, 0x4E4F534Au); // "JSON"
    putWord(bytes, 20 + jsonLength, static_cast<uint32_t>(binaryLength));
    putWord(bytes, 24 + jsonLength, 0x004E4942u); // "BIN\0"
    return bytes;
}

// A .gltf: the JSON with the buffer inside it, and a line end.
std::string encodeText(const Export& out)
{
    Sink counter{nullptr};
    putJson(counter, out, false);
    std::string bytes;
    bytes.reserve(counter.size + 1);
    Sink sink{&bytes};
    putJson(sink, out, false);
    bytes += '\n';
    return bytes;
}

} // namespace

GltfOutput encodeGltf(const GlmModel* model, unsigned int mode, bool binary)
{
    GltfOutput output;
    try {
        mode = servedMode(model, mode, output.warnings);
        const Export out = gatherExport(model, mode, output.warnings);
        output.bytes = binary ? encodeBinary(out) : encodeText(out);
        output.written = true;
    } catch (const Unwritable& unwritable) {
        output.problem = unwritable.why;
    } catch (const std::bad_alloc&) {
        output.problem = "out of memory";
    }
    return output;
}
