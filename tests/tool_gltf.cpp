// `velmora-obj convert IN OUT.glb` (and .gltf): the output read back with
// the glTF library and held against the model the library reads from IN,
// and judged by the Khronos glTF validator.
#include <cmath>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <tiny_gltf.h>

#include "glm/glm.h"
#include "support/files.h"
#include "support/models.h"
#include "support/tool_run.h"

namespace {

namespace fs = std::filesystem;

const char* const partsMtl = "newmtl red\nKd 0.9 0.1 0.05\nnewmtl bright\nKd 1.5 -0.5 0.5\n";

// Runs the validator on the files; fails, never skips, when it is missing.
void expectValid(const std::vector<std::string>& files)
{
    ASSERT_STRNE(VELMORA_NODE, "") << "node was not found when the tests were configured (bash scripts/setup.sh test)";
    ASSERT_TRUE(fs::exists(std::string(VELMORA_GLTF_VALIDATOR_DIR) + "/node_modules/gltf-validator/package.json"))
        << "the glTF validator is not installed in " << VELMORA_GLTF_VALIDATOR_DIR << " (bash scripts/setup.sh test)";
    std::string command = shellWord(VELMORA_NODE) + " " + shellWord(VELMORA_GLTF_VALIDATE_SCRIPT) + " " +
                          shellWord(VELMORA_GLTF_VALIDATOR_DIR);
    for (const std::string& file : files) command += " " + shellWord(file);
    const ChildResult r = runCommand(command);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    // Errors fail the run; warnings would be faults of ours too.
    EXPECT_EQ(r.out.find(": warning "), std::string::npos) << r.out;
}

tinygltf::Model loadGltf(const std::string& path)
{
    const std::string bytes = readFile(path);
    tinygltf::TinyGLTF loader;
    tinygltf::Model gltf;
    std::string error;
    std::string warning;
    const bool binary = path.size() > 4 && path.compare(path.size() - 4, 4, ".glb") == 0;
    const bool loaded =
        binary ? loader.LoadBinaryFromMemory(&gltf, &error, &warning, reinterpret_cast<const unsigned char*>(bytes.data()),
                                             static_cast<unsigned int>(bytes.size()))
               : loader.LoadASCIIFromString(&gltf, &error, &warning, bytes.data(), static_cast<unsigned int>(bytes.size()), "");
    EXPECT_TRUE(loaded) << path << ": " << error;
    EXPECT_EQ(warning, "") << path;
    return gltf;
}

// The file is what the glTF library itself writes for the model it reads
// from it: a .glb byte for byte, a .gltf's JSON value for value.
void expectAsTheGltfLibraryWritesIt(const std::string& path, const tinygltf::Model& gltf)
{
    const bool binary = path.compare(path.size() - 4, 4, ".glb") == 0;
    std::ostringstream stream;
    tinygltf::TinyGLTF writer;
    ASSERT_TRUE(writer.WriteGltfSceneToStream(&gltf, stream, false, binary)) << path;
    const std::string ours = readFile(path);
    if (binary) EXPECT_EQ(ours, stream.str()) << path;
    else EXPECT_EQ(nlohmann::json::parse(ours), nlohmann::json::parse(stream.str())) << path;
}

// Element index of an accessor, as floats.
std::vector<float> floatsOf(const tinygltf::Model& gltf, int accessorIndex, int components)
{
    const tinygltf::Accessor& accessor = gltf.accessors.at(size_t(accessorIndex));
    EXPECT_EQ(accessor.componentType, TINYGLTF_COMPONENT_TYPE_FLOAT);
    const tinygltf::BufferView& view = gltf.bufferViews.at(size_t(accessor.bufferView));
    const auto& data = gltf.buffers.at(size_t(view.buffer)).data;
    std::vector<float> values(accessor.count * size_t(components));
    std::memcpy(values.data(), data.data() + view.byteOffset + accessor.byteOffset, values.size() * sizeof(float));
    return values;
}

std::vector<uint32_t> indicesOf(const tinygltf::Model& gltf, int accessorIndex)
{
    const tinygltf::Accessor& accessor = gltf.accessors.at(size_t(accessorIndex));
    EXPECT_EQ(accessor.componentType, TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT);
    const tinygltf::BufferView& view = gltf.bufferViews.at(size_t(accessor.bufferView));
    const auto& data = gltf.buffers.at(size_t(view.buffer)).data;
    std::vector<uint32_t> values(accessor.count);
    std::memcpy(values.data(), data.data() + view.byteOffset + accessor.byteOffset, values.size() * sizeof(uint32_t));
    return values;
}

double clamped(float value)
{
    return value < 0 ? 0.0 : value > 1 ? 1.0 : value;
}

struct Expected {
    bool normals;   // every primitive carries NORMAL
    bool uvs;       // every primitive carries TEXCOORD_0
    bool materials; // primitives carry materials
};

// The glTF holds the model's groups with triangles, in file order, each
// triangle's corners at the model's positions, normals (made unit) and
// texture coordinates (v turned over), and the groups' diffuse colours.
void expectHolds(const tinygltf::Model& gltf, const GlmModel& model, const Expected& expected)
{
    EXPECT_EQ(gltf.asset.version, "2.0");
    ASSERT_EQ(gltf.meshes.size(), 1u);
    ASSERT_EQ(gltf.nodes.size(), 1u);
    EXPECT_EQ(gltf.nodes[0].mesh, 0);
    std::vector<const GlmGroup*> groups;
    for (const GlmGroup* group = model.grps; group; group = group->next) {
        if (group->ntris > 0) groups.insert(groups.begin(), group);
    }
    const auto& primitives = gltf.meshes[0].primitives;
    ASSERT_EQ(primitives.size(), groups.size());
    for (size_t p = 0; p < primitives.size(); ++p) {
        SCOPED_TRACE("primitive " + std::to_string(p));
        const tinygltf::Primitive& primitive = primitives[p];
        const GlmGroup& group = *groups[p];
        EXPECT_EQ(primitive.mode, TINYGLTF_MODE_TRIANGLES);
        ASSERT_EQ(primitive.attributes.count("POSITION"), 1u);
        EXPECT_EQ(primitive.attributes.count("NORMAL"), expected.normals ? 1u : 0u);
        EXPECT_EQ(primitive.attributes.count("TEXCOORD_0"), expected.uvs ? 1u : 0u);
        const std::vector<uint32_t> indices = indicesOf(gltf, primitive.indices);
        ASSERT_EQ(indices.size(), 3 * size_t(group.ntris));
        const std::vector<float> positions = floatsOf(gltf, primitive.attributes.at("POSITION"), 3);
        const tinygltf::Accessor& positionAccessor = gltf.accessors[size_t(primitive.attributes.at("POSITION"))];
        ASSERT_EQ(positionAccessor.minValues.size(), 3u);
        std::vector<float> normals;
        std::vector<float> uvs;
        if (expected.normals) normals = floatsOf(gltf, primitive.attributes.at("NORMAL"), 3);
        if (expected.uvs) uvs = floatsOf(gltf, primitive.attributes.at("TEXCOORD_0"), 2);
        for (unsigned int t = 0; t < group.ntris; ++t) {
            const GlmTriangle& triangle = model.tris[group.tris[t]];
            for (int k = 0; k < 3; ++k) {
                const uint32_t index = indices[3 * t + size_t(k)];
                ASSERT_LT(3 * size_t(index) + 2, positions.size());
                for (int axis = 0; axis < 3; ++axis) {
                    EXPECT_EQ(positions[3 * index + size_t(axis)], model.vertices[3 * triangle.vi[k] + size_t(axis)]);
                    EXPECT_LE(positionAccessor.minValues[size_t(axis)], positions[3 * index + size_t(axis)]);
                    EXPECT_GE(positionAccessor.maxValues[size_t(axis)], positions[3 * index + size_t(axis)]);
                }
                if (expected.normals) {
                    const bool flat = !model.normals;
                    const float* normal = flat ? model.facetnorms + 3 * size_t(triangle.fi) : model.normals + 3 * size_t(triangle.ni[k]);
                    const float length = std::sqrt(normal[0] * normal[0] + normal[1] * normal[1] + normal[2] * normal[2]);
                    for (int axis = 0; axis < 3; ++axis)
                        EXPECT_NEAR(normals[3 * index + size_t(axis)], normal[axis] / length, 1e-6f);
                }
                if (expected.uvs) {
                    const float* uv = model.uvs + 2 * size_t(triangle.ti[k]);
                    EXPECT_EQ(uvs[2 * index], uv[0]);
                    EXPECT_EQ(uvs[2 * index + 1], 1.0f - uv[1]);
                }
            }
        }
        if (!expected.materials) {
            EXPECT_EQ(primitive.material, -1);
            continue;
        }
        ASSERT_GE(primitive.material, 0);
        const tinygltf::Material& material = gltf.materials[size_t(primitive.material)];
        const GlmMaterial& source = model.mtls[group.material];
        EXPECT_EQ(material.name, source.name);
        const auto& colour = material.pbrMetallicRoughness.baseColorFactor;
        ASSERT_EQ(colour.size(), 4u);
        for (int k = 0; k < 3; ++k) EXPECT_EQ(colour[size_t(k)], clamped(source.diffuse[k])) << k;
        EXPECT_EQ(material.pbrMetallicRoughness.metallicFactor, 0.0);
    }
}

TEST(ToolGltf, OutputReadsBackAndValidates)
{
    TempDir dir;
    dir.write("parts.mtl", partsMtl);
    struct Case {
        const char* name;
        const char* obj;
        const char* options;
        Expected expected;
        const char* warnings;
    };
    const Case cases[] = {
        {"positions only", "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 1 1 0.5\nf 1 2 3\nf 2 4 3\n", "", {false, false, false}, ""},
        {"normals and texture coordinates",
         "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 1 1 0\nvn 0 0 2\nvn 0 1 1\nvt 0 0\nvt 1 0\nvt 0.25 0.75\n"
         "f 1/1/1 2/2/1 3/3/2\nf 2/2/1 4/1/2 3/3/2\n",
         "", {true, true, false}, ""},
        {"groups and materials, an empty group, colours beyond 0 ... 1",
         "mtllib parts.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nv 0 0 1\nv -1 -1 -1\n"
         "g first\nusemtl red\nf 1 2 3\ng empty\ng second\nusemtl bright\nf 1 3 4\nf 4 5 1\ng third\nusemtl red\nf 2 3 4\n",
         "", {false, false, true}, ""},
        {"smoothed after an operation", "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 1 1 1\nf 1 2 3\nf 2 4 3\n",
         "--scale=3 --smooth-normals=30 --planar-uv", {true, true, false}, ""},
        {"facet normals", "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 1 1 1\nf 1 2 3\nf 2 4 3\n",
         "--facet-normals --write-flat", {true, false, false}, ""},
        // Faces without normals or texture coordinates in a file that has
        // them: their group goes without, and says so.
        {"mixed faces", "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 1 1 0\nvn 0 0 1\nvt 0 0\nf 1/1/1 2/1/1 3/1/1\nf 2 4 3\n", "",
         {false, false, false},
         "velmora-obj: glTF output: group \"default\" has corners without a usable normal: its normals were left out\n"
         "velmora-obj: glTF output: group \"default\" has corners without texture coordinates: its texture "
         "coordinates were left out\n"},
        {"a normal without direction", "v 0 0 0\nv 1 0 0\nv 0 1 0\nvn 0 0 0\nf 1//1 2//1 3//1\n", "",
         {false, false, false},
         "velmora-obj: glTF output: group \"default\" has corners without a usable normal: its normals were left out\n"},
    };
    std::vector<std::string> written;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string in = dir.write("model.obj", c.obj);
        // What the tool works on: the model after the same operations.
        const ModelPtr model(glmReadOBJ(in.c_str()));
        ASSERT_NE(model, nullptr);
        if (std::strstr(c.options, "--scale=3")) {
            glmScaleModel(model.get(), 3);
            glmComputeFacetNormals(model.get());
            glmVertexNormals(model.get(), 30);
            glmPlanarTexCoords(model.get());
        }
        if (std::strstr(c.options, "--facet-normals")) glmComputeFacetNormals(model.get());

        for (const char* extension : {".glb", ".gltf"}) {
            const std::string out = dir.path(std::string("case") + std::to_string(written.size()) + extension);
            const ChildResult r = runTool(std::string("convert ") + c.options + " " + shellWord(in) + " " + shellWord(out));
            ASSERT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(r.err, c.warnings);
            EXPECT_EQ(r.out, "");
            const tinygltf::Model gltf = loadGltf(out);
            expectHolds(gltf, *model, c.expected);
            expectAsTheGltfLibraryWritesIt(out, gltf);
            written.push_back(out);
        }
    }
    EXPECT_EQ(readFile(written[0]).substr(0, 4), "glTF");
    EXPECT_NE(readFile(written[1]).find("\"uri\":\"data:application/octet-stream;base64,"), std::string::npos);
    expectValid(written);
}

// glTF needs triangles and finite numbers; without them nothing is written.
TEST(ToolGltf, RefusesWhatGltfCannotCarry)
{
    TempDir dir;
    const std::string old = dir.write("out.glb", "the old file");
    struct Case { const char* obj; const char* options; std::string problem; };
    const Case cases[] = {
        {"v 0 0 0\nv 1 0 0\n", "", "the model has no triangles, and a glTF mesh needs some"},
        {"v 1e39 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n", "", "vertex 1 is not finite"},
        {"v 3e38 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n", "--scale=10", "vertex 1 is not finite"},
    };
    for (const Case& c : cases) {
        const std::string in = dir.write("model.obj", c.obj);
        const ChildResult r = runTool(std::string("convert ") + c.options + " " + shellWord(in) + " " + shellWord(old));
        EXPECT_EQ(r.status, 1) << c.obj;
        EXPECT_EQ(r.err, "velmora-obj: can't write glTF file \"" + old + "\": " + c.problem + "\n") << c.obj;
        EXPECT_EQ(readFile(old), "the old file");
    }
    EXPECT_EQ(entriesOf(dir.path()), (std::vector<std::string>{"model.obj", "out.glb"}));
}

} // namespace
