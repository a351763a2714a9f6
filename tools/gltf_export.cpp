// The one translation unit that holds the glTF library's implementation.
// It never touches files or images: the tool hands it memory and writes the
// bytes itself (TINYGLTF_NO_FS and the other switches come with the target).
#define TINYGLTF_IMPLEMENTATION
#include "gltf_export.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream> // the glTF library's file writers use it without including it, even with TINYGLTF_NO_FS
#include <map>
#include <sstream>
#include <unordered_map>

#include <nlohmann/json.hpp>
#include <tiny_gltf.h>

#include "tool.h"

namespace {

constexpr int kVertexTarget = TINYGLTF_TARGET_ARRAY_BUFFER;
constexpr int kIndexTarget = TINYGLTF_TARGET_ELEMENT_ARRAY_BUFFER;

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

// Appends bytes to the buffer as a buffer view of its own; returns its index.
template <typename T>
int addView(tinygltf::Model& gltf, const std::vector<T>& values, int target)
{
    std::vector<unsigned char>& buffer = gltf.buffers[0].data;
    tinygltf::BufferView view;
    view.buffer = 0;
    view.byteOffset = buffer.size(); // every element is 4 bytes, so every view stays aligned
    view.byteLength = values.size() * sizeof(T);
    view.target = target;
    const auto* bytes = reinterpret_cast<const unsigned char*>(values.data());
    buffer.insert(buffer.end(), bytes, bytes + view.byteLength);
    gltf.bufferViews.push_back(view);
    return static_cast<int>(gltf.bufferViews.size() - 1);
}

// An accessor of count elements of components floats each; with bounds it
// carries their minimum and maximum, as POSITION must.
int addFloatAccessor(tinygltf::Model& gltf, const std::vector<float>& values, int components, bool bounds)
{
    tinygltf::Accessor accessor;
    accessor.bufferView = addView(gltf, values, kVertexTarget);
    accessor.componentType = TINYGLTF_COMPONENT_TYPE_FLOAT;
    accessor.type = components == 3 ? TINYGLTF_TYPE_VEC3 : TINYGLTF_TYPE_VEC2;
    accessor.count = values.size() / size_t(components);
    if (bounds) {
        accessor.minValues.assign(size_t(components), 0.0);
        accessor.maxValues.assign(size_t(components), 0.0);
        for (size_t i = 0; i < values.size(); ++i) {
            const size_t axis = i % size_t(components);
            if (i < size_t(components) || values[i] < accessor.minValues[axis]) accessor.minValues[axis] = values[i];
            if (i < size_t(components) || values[i] > accessor.maxValues[axis]) accessor.maxValues[axis] = values[i];
        }
    }
    gltf.accessors.push_back(accessor);
    return static_cast<int>(gltf.accessors.size() - 1);
}

int addIndexAccessor(tinygltf::Model& gltf, const std::vector<uint32_t>& indices)
{
    tinygltf::Accessor accessor;
    accessor.bufferView = addView(gltf, indices, kIndexTarget);
    accessor.componentType = TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT;
    accessor.type = TINYGLTF_TYPE_SCALAR;
    accessor.count = indices.size();
    gltf.accessors.push_back(accessor);
    return static_cast<int>(gltf.accessors.size() - 1);
}

// The glTF material of MTL material index, made on its first use.
int materialFor(tinygltf::Model& gltf, std::map<unsigned int, int>& made, const GlmMaterial& source, unsigned int index)
{
    const auto found = made.find(index);
    if (found != made.end()) return found->second;
    tinygltf::Material material;
    material.name = validUtf8(source.name);
    material.pbrMetallicRoughness.baseColorFactor = {unitInterval(source.diffuse[0]), unitInterval(source.diffuse[1]),
                                                     unitInterval(source.diffuse[2]), unitInterval(source.diffuse[3])};
    // MTL describes a plastic-like surface lit by its diffuse colour: no
    // metal, no sheen.
    material.pbrMetallicRoughness.metallicFactor = 0.0;
    material.pbrMetallicRoughness.roughnessFactor = 1.0;
    gltf.materials.push_back(material);
    const int gltfIndex = static_cast<int>(gltf.materials.size() - 1);
    made.emplace(index, gltfIndex);
    return gltfIndex;
}

tinygltf::Model buildGltf(const GlmModel* model, unsigned int mode, std::vector<std::string>& warnings)
{
    const bool smooth = mode & DRAW_SMOOTH;
    const NormalSource normals{smooth ? model->normals : model->facetnorms, smooth ? model->nnorms : model->nfacets,
                               !smooth};
    const bool wantNormals = mode & (DRAW_SMOOTH | DRAW_FLAT);
    const bool wantUvs = mode & DRAW_TEXTURE;
    const bool wantMaterials = (mode & DRAW_MATERIAL) && model->mtls;

    tinygltf::Model gltf;
    gltf.asset.version = "2.0";
    gltf.asset.generator = "velmora-obj " VELMORA_VERSION;
    gltf.buffers.resize(1);
    tinygltf::Mesh mesh;
    std::map<unsigned int, int> materials;

    for (const GlmGroup* group : groupsInFileOrder(model)) {
        if (group->ntris == 0) continue;
        for (unsigned int i = 0; i < group->ntris; ++i) {
            if (group->tris[i] >= model->ntris) throw Unwritable{"a group names a triangle the model lacks"};
        }
        bool withNormals = wantNormals;
        bool withUvs = wantUvs;
        checkCorners(model, group, normals, &withNormals, &withUvs);
        const std::string name = validUtf8(group->name);
        if (wantNormals && !withNormals)
            warnings.push_back("glTF output: group \"" + name + "\" has corners without a usable normal: its normals were left out");
        if (wantUvs && !withUvs)
            warnings.push_back("glTF output: group \"" + name +
                               "\" has corners without texture coordinates: its texture coordinates were left out");

        const PrimitiveData data = gatherPrimitive(model, group, normals, withNormals, withUvs);
        tinygltf::Primitive primitive;
        primitive.mode = TINYGLTF_MODE_TRIANGLES;
        primitive.attributes["POSITION"] = addFloatAccessor(gltf, data.positions, 3, true);
        if (withNormals) primitive.attributes["NORMAL"] = addFloatAccessor(gltf, data.normals, 3, false);
        if (withUvs) primitive.attributes["TEXCOORD_0"] = addFloatAccessor(gltf, data.uvs, 2, false);
        primitive.indices = addIndexAccessor(gltf, data.indices);
        if (wantMaterials && group->material < model->nmtls)
            primitive.material = materialFor(gltf, materials, model->mtls[group->material], group->material);
        mesh.primitives.push_back(primitive);
    }
    if (mesh.primitives.empty()) throw Unwritable{"the model has no triangles, and a glTF mesh needs some"};
    // A .glb's lengths are 32-bit; leave room for its JSON.
    if (gltf.buffers[0].data.size() > (uint64_t{1} << 32) - (uint64_t{1} << 28))
        throw Unwritable{"the model is too large for one glTF buffer"};

    gltf.meshes.push_back(mesh);
    tinygltf::Node node;
    node.mesh = 0;
    gltf.nodes.push_back(node);
    tinygltf::Scene scene;
    scene.nodes.push_back(0);
    gltf.scenes.push_back(scene);
    gltf.defaultScene = 0;
    return gltf;
}

} // namespace

GltfOutput encodeGltf(const GlmModel* model, unsigned int mode, bool binary)
{
    GltfOutput output;
    try {
        mode = servedMode(model, mode, output.warnings);
        const tinygltf::Model gltf = buildGltf(model, mode, output.warnings);
        std::ostringstream stream;
        tinygltf::TinyGLTF writer;
        if (!writer.WriteGltfSceneToStream(&gltf, stream, !binary, binary) || !stream) {
            output.problem = "the glTF library could not encode the model";
            return output;
        }
        output.bytes = stream.str();
        output.written = true;
    } catch (const Unwritable& unwritable) {
        output.problem = unwritable.why;
    } catch (const std::bad_alloc&) {
        output.problem = "out of memory";
    } catch (const std::exception& error) { // from the JSON library underneath
        output.problem = error.what();
    }
    return output;
}
