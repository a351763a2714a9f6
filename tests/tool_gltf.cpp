// `velmora-obj convert IN OUT.glb` (and .gltf): the output read back with
// the glTF library and held against the model the library reads from IN,
// and judged by the Khronos glTF validator.
#include <algorithm>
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
#include "gltf_export.h"
#include "support/files.h"
#include "support/models.h"
#include "support/tool_run.h"

namespace {

namespace fs = std::filesystem;

const char* const partsMtl = "newmtl red\nKd 0.9 0.1 0.05\nnewmtl bright\nKd 1.5 -0.5 0.5\n";

// Runs the validator on the files; fails, never skips, when it is missing.
void expectValid(const std::vector<std::string>& files)
{
    // The ASSERT macros return from this function alone, not from the test that called it. That is
    // enough here, as the tests call expectValid as their last step.
    ASSERT_STRNE(VELMORA_NODE, "") << "node was not found when the tests were configured (bash scripts/setup.sh test)";
    ASSERT_TRUE(fs::exists(std::string(VELMORA_GLTF_VALIDATOR_DIR) + "/node_modules/gltf-validator/package.json"))
        << "the glTF validator is not installed in " << VELMORA_GLTF_VALIDATOR_DIR << " (bash scripts/setup.sh test)";
    // One command judges the whole list: the script gets the validator's folder first and then
    // each output file. Every part goes through shellWord, because temporary paths are not ours to
    // choose.
    std::string command = shellWord(VELMORA_NODE) + " " + shellWord(VELMORA_GLTF_VALIDATE_SCRIPT) + " " +
                          shellWord(VELMORA_GLTF_VALIDATOR_DIR);
    for (const std::string& file : files) command += " " + shellWord(file);
    const ChildResult r = runCommand(command);
    // The validator's own report is attached to the failure, since the status alone doesn't tell
    // which file or rule was at fault.
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    // Errors fail the run; warnings would be faults of ours too.
    EXPECT_EQ(r.out.find(": warning "), std::string::npos) << r.out;
}

// The glTF library hands each image over as the bytes of its file.
bool keepImageBytes(tinygltf::Image* image, const int, std::string*, std::string*, int, int, const unsigned char* bytes,
                    int size, void*)
{
    // The bytes are kept undecoded, so imageOf can compare them with the very file the test wrote.
    // A decoding loader would leave pixels here, and a JPEG could not be compared exactly.
    image->image.assign(bytes, bytes + size);
    return true;
}

// Reads a .glb or .gltf into the glTF library's model. The ASSERT macros need a void function, so
// a failed load is reported with EXPECT and whatever was read is still returned; callers check the
// sizes they index by.
tinygltf::Model loadGltf(const std::string& path)
{
    const std::string bytes = readFile(path);
    tinygltf::TinyGLTF loader;
    // The loader has to be in place before the load below, which calls it for each image it meets.
    loader.SetImageLoader(keepImageBytes, nullptr);
    tinygltf::Model gltf;
    std::string error;
    std::string warning;
    // The length test comes first because size() - 4 would wrap around for a shorter path, and
    // compare throws when its position is past the end.
    const bool binary = path.size() > 4 && path.compare(path.size() - 4, 4, ".glb") == 0;
    const bool loaded =
        binary ? loader.LoadBinaryFromMemory(&gltf, &error, &warning, reinterpret_cast<const unsigned char*>(bytes.data()),
                                             static_cast<unsigned int>(bytes.size()))
               : loader.LoadASCIIFromString(&gltf, &error, &warning, bytes.data(), static_cast<unsigned int>(bytes.size()), "");
    EXPECT_TRUE(loaded) << path << ": " << error;
    // A warning fails the test too, so a file that the library reads only with reservations does
    // not pass.
    EXPECT_EQ(warning, "") << path;
    return gltf;
}

// The file is what the glTF library itself writes for the model it reads
// from it: a .glb byte for byte, a .gltf's JSON value for value.
void expectAsTheGltfLibraryWritesIt(const std::string& path, const tinygltf::Model& gltf)
{
    // The path must have at least four characters, or compare throws. Callers pass names that end
    // in .glb or .gltf.
    const bool binary = path.compare(path.size() - 4, 4, ".glb") == 0;
    std::ostringstream stream;
    tinygltf::TinyGLTF writer;
    // The last two arguments are for pretty printing, which is off, and for the binary form, which
    // follows the extension.
    ASSERT_TRUE(writer.WriteGltfSceneToStream(&gltf, stream, false, binary)) << path;
    const std::string ours = readFile(path);
    // A .glb holds its JSON chunk inside the bytes compared, so even the order of keys and the
    // padding must agree. For a .gltf both texts are parsed first, so key order and white space
    // don't count.
    if (binary) EXPECT_EQ(ours, stream.str()) << path;
    else EXPECT_EQ(nlohmann::json::parse(ours), nlohmann::json::parse(stream.str())) << path;
}

// Element index of an accessor, as floats.
std::vector<float> floatsOf(const tinygltf::Model& gltf, int accessorIndex, int components)
{
    // An index of -1, the library's mark for no accessor, turns into a huge size_t here, and at()
    // then throws and ends the test instead of reading elsewhere.
    const tinygltf::Accessor& accessor = gltf.accessors.at(size_t(accessorIndex));
    EXPECT_EQ(accessor.componentType, TINYGLTF_COMPONENT_TYPE_FLOAT);
    const tinygltf::BufferView& view = gltf.bufferViews.at(size_t(accessor.bufferView));
    const auto& data = gltf.buffers.at(size_t(view.buffer)).data;
    // The caller says how many components an element has: 2 for texture coordinates, 3 for
    // positions, normals and colours, 4 for tangents. Three positions thus make 9 floats, or 36
    // bytes.
    std::vector<float> values(accessor.count * size_t(components));
    // The accessor's offset counts from the start of its view, and the view's from the start of
    // the buffer, so both are added. The elements are taken as tightly packed: a stride in the
    // view is not looked at.
    std::memcpy(values.data(), data.data() + view.byteOffset + accessor.byteOffset, values.size() * sizeof(float));
    return values;
}

// Like floatsOf, but for the index accessor of a primitive. The exporter is held to 32 bit
// indices; with a shorter type the copy below would read several indices as one.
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

// Gives a double because the glTF library keeps colour factors as doubles. Widening a float is
// exact, so callers may compare with EXPECT_EQ.
double clamped(float value)
{
    return value < 0 ? 0.0 : value > 1 ? 1.0 : value;
}

// What expectHolds demands of every mesh in one case. A false flag is a demand as well: the
// attribute or material must then be absent.
struct Expected {
    bool normals;   // every primitive carries NORMAL
    bool uvs;       // every primitive carries TEXCOORD_0
    bool materials; // primitives carry materials
};

// The glTF holds a mesh and a node for each of the model's groups with
// triangles, in file order, named as the g line names it: each triangle's
// corners at the model's positions, normals (made unit) and texture
// coordinates (v turned over), and the groups' diffuse colours.
void expectHolds(const tinygltf::Model& gltf, const GlmModel& model, const Expected& expected)
{
    EXPECT_EQ(gltf.asset.version, "2.0");
    std::vector<const GlmGroup*> groups;
    for (const GlmGroup* group = model.grps; group; group = group->next) {
        // The model's list runs from the last group to the first, so each group is put in front of
        // those found before. With groups first, empty, second and third this leaves first,
        // second, third, and mesh 0 is compared with first.
        if (group->ntris > 0) groups.insert(groups.begin(), group);
    }
    // This must stop the function when it fails, because the loop below uses one index for groups,
    // nodes and meshes alike.
    ASSERT_EQ(gltf.meshes.size(), groups.size());
    ASSERT_EQ(gltf.nodes.size(), groups.size());
    ASSERT_EQ(gltf.scenes.size(), 1u);
    EXPECT_EQ(gltf.scenes[0].nodes.size(), groups.size());
    for (size_t p = 0; p < groups.size(); ++p) {
        SCOPED_TRACE("mesh " + std::to_string(p));
        // The model can keep the blank that follows the g as part of the name. One leading blank
        // is skipped, as the exported name has none.
        const std::string name = groups[p]->name[0] == ' ' ? groups[p]->name + 1 : groups[p]->name;
        // Node, mesh and scene entry share the index p. That holds for models without objects;
        // with objects a node can stand above several meshes, which ColoursAndObjects checks on
        // its own.
        EXPECT_EQ(gltf.nodes[p].mesh, int(p));
        EXPECT_EQ(gltf.nodes[p].name, name);
        EXPECT_EQ(gltf.meshes[p].name, name);
        EXPECT_EQ(gltf.scenes[0].nodes[p], int(p));
        // A group has one material, so a single primitive is enough for each mesh.
        ASSERT_EQ(gltf.meshes[p].primitives.size(), 1u);
        const tinygltf::Primitive& primitive = gltf.meshes[p].primitives[0];
        const GlmGroup& group = *groups[p];
        EXPECT_EQ(primitive.mode, TINYGLTF_MODE_TRIANGLES);
        ASSERT_EQ(primitive.attributes.count("POSITION"), 1u);
        EXPECT_EQ(primitive.attributes.count("NORMAL"), expected.normals ? 1u : 0u);
        EXPECT_EQ(primitive.attributes.count("TEXCOORD_0"), expected.uvs ? 1u : 0u);
        const std::vector<uint32_t> indices = indicesOf(gltf, primitive.indices);
        // Equal counts let the loop below pair the corners by place: corner k of the group's
        // triangle t is index 3 * t + k, so the triangles must also keep their order.
        ASSERT_EQ(indices.size(), 3 * size_t(group.ntris));
        const std::vector<float> positions = floatsOf(gltf, primitive.attributes.at("POSITION"), 3);
        const tinygltf::Accessor& positionAccessor = gltf.accessors[size_t(primitive.attributes.at("POSITION"))];
        // glTF requires bounds on POSITION, with one value for each axis; they are held against
        // every position below.
        ASSERT_EQ(positionAccessor.minValues.size(), 3u);
        std::vector<float> normals;
        std::vector<float> uvs;
        if (expected.normals) normals = floatsOf(gltf, primitive.attributes.at("NORMAL"), 3);
        if (expected.uvs) uvs = floatsOf(gltf, primitive.attributes.at("TEXCOORD_0"), 2);
        for (unsigned int t = 0; t < group.ntris; ++t) {
            // A group stores numbers of triangles in the model's array, not the triangles
            // themselves, hence the double lookup.
            const GlmTriangle& triangle = model.tris[group.tris[t]];
            for (int k = 0; k < 3; ++k) {
                const uint32_t index = indices[3 * t + size_t(k)];
                // The highest float read for this corner is its z at 3 * index + 2. Index 3, for
                // example, needs 12 floats.
                ASSERT_LT(3 * size_t(index) + 2, positions.size());
                for (int axis = 0; axis < 3; ++axis) {
                    // The model counts vertices from 1 and leaves the first three floats unused,
                    // so vi[k] is used as it is, while the glTF index counts from 0. The floats
                    // are copied without arithmetic and must be exactly equal.
                    EXPECT_EQ(positions[3 * index + size_t(axis)], model.vertices[3 * triangle.vi[k] + size_t(axis)]);
                    EXPECT_LE(positionAccessor.minValues[size_t(axis)], positions[3 * index + size_t(axis)]);
                    EXPECT_GE(positionAccessor.maxValues[size_t(axis)], positions[3 * index + size_t(axis)]);
                }
                if (expected.normals) {
                    // Without normals per vertex the expected ones are the facet normals, where
                    // all three corners use the triangle's single fi. Otherwise each corner has
                    // its own ni[k].
                    const bool flat = !model.normals;
                    const float* normal = flat ? model.facetnorms + 3 * size_t(triangle.fi) : model.normals + 3 * size_t(triangle.ni[k]);
                    // In double, which holds the square of any float.
                    const double length = std::sqrt(double(normal[0]) * normal[0] + double(normal[1]) * normal[1] +
                                                    double(normal[2]) * normal[2]);
                    // The exporter's division and this one may round differently in the last
                    // place, so normals get a small tolerance where positions get none.
                    for (int axis = 0; axis < 3; ++axis)
                        EXPECT_NEAR(normals[3 * index + size_t(axis)], normal[axis] / length, 1e-6);
                }
                if (expected.uvs) {
                    const float* uv = model.uvs + 2 * size_t(triangle.ti[k]);
                    EXPECT_EQ(uvs[2 * index], uv[0]);
                    // OBJ counts v from the bottom of the picture and glTF from the top, so 0.75
                    // becomes 0.25. The subtraction is done in float, so that it rounds as a float
                    // result does and can be compared exactly.
                    EXPECT_EQ(uvs[2 * index + 1], 1.0f - uv[1]);
                }
            }
        }
        if (!expected.materials) {
            // The glTF library gives -1 for a primitive that names no material.
            EXPECT_EQ(primitive.material, -1);
            continue;
        }
        ASSERT_GE(primitive.material, 0);
        const tinygltf::Material& material = gltf.materials[size_t(primitive.material)];
        const GlmMaterial& source = model.mtls[group.material];
        EXPECT_EQ(material.name, source.name);
        const auto& colour = material.pbrMetallicRoughness.baseColorFactor;
        ASSERT_EQ(colour.size(), 4u);
        // The comparison is exact, so the JSON must carry enough digits to give back the float. Kd
        // 0.9 is the float nearest to 0.9, and that value widened to double is expected, not the
        // double 0.9.
        for (int k = 0; k < 3; ++k) EXPECT_EQ(colour[size_t(k)], clamped(source.diffuse[k])) << k;
        // glTF takes a missing metallicFactor as 1, which would turn every surface into metal, so
        // a 0 must really be in the file.
        EXPECT_EQ(material.pbrMetallicRoughness.metallicFactor, 0.0);
    }
}

TEST(ToolGltf, OutputReadsBackAndValidates)
{
    TempDir dir;
    // One library file serves all the cases; it is used by the one whose mtllib line names it.
    dir.write("parts.mtl", partsMtl);
    // One model text with the options of the run, what the output must then carry, and the exact
    // text expected on standard error.
    struct Case {
        const char* name;
        const char* obj;
        const char* options;
        Expected expected;
        const char* warnings;
    };
    // Some results to expect: the normal 0 0 2 comes out as 0 0 1; the group named empty gives no
    // mesh, so its model has three; one bare face costs the whole default group its normals and
    // texture coordinates; and 3e38 -3e38 3e38 becomes about 0.577 -0.577 0.577, though its
    // squares overflow a float.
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
        // Normals whose squares a float could not hold, too large or too
        // small, still have a direction.
        {"normals far from unit length", "v 0 0 0\nv 1 0 0\nv 0 1 0\nvn 0 0 1e30\nvn 0 1e-30 1e-30\nvn 3e38 -3e38 3e38\n"
         "f 1//1 2//2 3//3\n", "", {true, false, false}, ""},
    };
    std::vector<std::string> written;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case overwrites the same input file. The model is read from it again every time, so
        // nothing done to the model in one case reaches the next.
        const std::string in = dir.write("model.obj", c.obj);
        // What the tool works on: the model after the same operations.
        const ModelPtr model(glmReadOBJ(in.c_str()));
        ASSERT_NE(model, nullptr);
        // The scale option stands for the whole option string of its case: all four operations
        // follow from it. A new case with --scale=3 and other options needs its own branch. Facet
        // normals come before vertex normals, which are averaged from them.
        if (std::strstr(c.options, "--scale=3")) {
            glmScaleModel(model.get(), 3);
            glmComputeFacetNormals(model.get());
            glmVertexNormals(model.get(), 30);
            glmPlanarTexCoords(model.get());
        }
        // This fills facetnorms and leaves the normals per vertex unset, which makes expectHolds
        // compare with the facet normals.
        if (std::strstr(c.options, "--facet-normals")) glmComputeFacetNormals(model.get());

        for (const char* extension : {".glb", ".gltf"}) {
            // The number is the count of files written so far, giving case0.glb, case1.gltf,
            // case2.glb and so on. No output replaces another, so all of them are still there for
            // the validator.
            const std::string out = dir.path(std::string("case") + std::to_string(written.size()) + extension);
            const ChildResult r = runTool(std::string("convert ") + c.options + " " + shellWord(in) + " " + shellWord(out));
            ASSERT_EQ(r.status, 0) << r.err;
            // Compared whole, so an unexpected extra warning fails the case as surely as a lacking
            // one.
            EXPECT_EQ(r.err, c.warnings);
            EXPECT_EQ(r.out, "");
            const tinygltf::Model gltf = loadGltf(out);
            // The file is first held against the input model and then against the library's own
            // writer. The second check alone would pass a file that is well formed but holds the
            // wrong geometry.
            expectHolds(gltf, *model, c.expected);
            expectAsTheGltfLibraryWritesIt(out, gltf);
            written.push_back(out);
        }
    }
    // The extensions alternate, so the first file is a .glb, which begins with these four letters,
    // and the second a .gltf.
    EXPECT_EQ(readFile(written[0]).substr(0, 4), "glTF");
    // The .gltf must stand alone, with its buffer inside it as base64 and no .bin file next to it.
    EXPECT_NE(readFile(written[1]).find("\"uri\":\"data:application/octet-stream;base64,"), std::string::npos);
    // All files are judged in one run at the end, which starts node once instead of once per file.
    expectValid(written);
}

// glTF needs triangles and finite numbers; without them nothing is written.
TEST(ToolGltf, RefusesWhatGltfCannotCarry)
{
    TempDir dir;
    // Every case aims at this existing file, which shows that a refused conversion doesn't
    // truncate or replace what was there.
    const std::string old = dir.write("out.glb", "the old file");
    struct Case { const char* obj; const char* options; std::string problem; };
    // A float reaches about 3.4e38. 1e39 is therefore infinite as soon as it is read, whereas 3e38
    // is still finite then and overflows when the scale makes it 3e39, so the check has to come
    // after the operations. Vertices are numbered from 1 in the message.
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
    // Nothing but the input and the old output may remain, so a temporary file left by a failed
    // write would be seen here.
    EXPECT_EQ(entriesOf(dir.path()), (std::vector<std::string>{"model.obj", "out.glb"}));
}


// 1 x 1 pictures as programs write them: PNG (red, a flat normal, amber) and
// JPEG.
const std::string redPng(
    "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x01\x00\x00\x00\x01\x08\x06\x00\x00"
    "\x00\x1f\x15\xc4\x89\x00\x00\x00\x0d\x49\x44\x41\x54\x78\x9c\x63\xf8\xcf\xc0\xf0\x1f\x00\x05\x00\x01\xff\x89\x99"
    "\x3d\x1d\x00\x00\x00\x00\x49\x45\x4e\x44\xae\x42\x60\x82",
    70);
// The length is given because the bytes contain zeros: without it std::string would stop at the
// first one.
const std::string bumpPng(
    "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x01\x00\x00\x00\x01\x08\x06\x00\x00"
    "\x00\x1f\x15\xc4\x89\x00\x00\x00\x0d\x49\x44\x41\x54\x78\x9c\x63\x68\x68\xf8\xff\x1f\x00\x06\x82\x02\xff\xb3\xbe"
    "\x51\x33\x00\x00\x00\x00\x49\x45\x4e\x44\xae\x42\x60\x82",
    70);
const std::string glowPng(
    "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x01\x00\x00\x00\x01\x08\x06\x00\x00"
    "\x00\x1f\x15\xc4\x89\x00\x00\x00\x0d\x49\x44\x41\x54\x78\x9c\x63\xf8\x7f\x82\xe1\x3f\x00\x07\x58\x02\xc7\xa7\xc9"
    "\xf6\x82\x00\x00\x00\x00\x49\x45\x4e\x44\xae\x42\x60\x82",
    70);
// ImagesAreEmbeddedOnceAndWhole cuts this picture at the first ff c0 and ff da it finds. Another
// JPEG put here must not have those pairs earlier, inside its tables.
const std::string wallJpeg(
    "\xff\xd8\xff\xe0\x00\x10\x4a\x46\x49\x46\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00\xff\xdb\x00\x43\x00\x03\x02\x02"
    "\x03\x02\x02\x03\x03\x03\x03\x04\x03\x03\x04\x05\x08\x05\x05\x04\x04\x05\x0a\x07\x07\x06\x08\x0c\x0a\x0c\x0c\x0b"
    "\x0a\x0b\x0b\x0d\x0e\x12\x10\x0d\x0e\x11\x0e\x0b\x0b\x10\x16\x10\x11\x13\x14\x15\x15\x15\x0c\x0f\x17\x18\x16\x14"
    "\x18\x12\x14\x15\x14\xff\xdb\x00\x43\x01\x03\x04\x04\x05\x04\x05\x09\x05\x05\x09\x14\x0d\x0b\x0d\x14\x14\x14\x14"
    "\x14\x14\x14\x14\x14\x14\x14\x14\x14\x14\x14\x14\x14\x14\x14\x14\x14\x14\x14\x14\x14\x14\x14\x14\x14\x14\x14\x14"
    "\x14\x14\x14\x14\x14\x14\x14\x14\x14\x14\x14\x14\x14\x14\x14\x14\x14\x14\xff\xc0\x00\x11\x08\x00\x01\x00\x01\x03"
    "\x01\x11\x00\x02\x11\x01\x03\x11\x01\xff\xc4\x00\x14\x00\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00"
    "\x00\x00\x07\xff\xc4\x00\x14\x10\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\xff\xc4\x00"
    "\x15\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x07\x08\xff\xc4\x00\x14\x11\x01\x00\x00"
    "\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\xff\xda\x00\x0c\x03\x01\x00\x02\x11\x03\x11\x00\x3f\x00"
    "\x2f\x54\x02\x47\xff\xd9",
    286);

// A shop whose library, in a folder of its own, names textures beside it:
// PNG and JPEG (one PNG twice), a BMP glTF cannot hold and a file that is
// not there; a group per material, all with texture coordinates and normals.
void writeShop(const TempDir& dir)
{
    dir.write("models/lib/tex/red.png", redPng);
    dir.write("models/lib/tex/bump.png", bumpPng);
    dir.write("models/lib/glow.png", glowPng);
    dir.write("models/lib/tex/wall.jpg", wallJpeg);
    // Just the two letters that begin a BMP and then zeros, which is enough for a file that is to
    // be left out and not decoded.
    dir.write("models/lib/tex/picture.bmp", "BM" + std::string(60, '\0'));
    // Each material tries one thing: a map with a Kd, a bump map with its -bm strength, emission
    // with a map, opacity as d and as its complement Tr, a JPEG, and two maps that can't be
    // embedded. The file names are relative to this library's folder, not to the model's.
    dir.write("models/lib/shop.mtl",
              "newmtl painted\nKd 0.5 0.5 0.5\nmap_Kd tex/red.png\n"
              "newmtl bumpy\nKd 0.2 0.4 0.6\nmap_Bump -bm 0.25 tex/bump.png\n"
              "newmtl glowing\nKe 0.5 0.25 0\nmap_Ke glow.png\n"
              "newmtl glass\nKd 0.1 0.2 0.3\nd 0.4\n"
              "newmtl tinted\nKd 1 0 0\nTr 0.25\n"
              "newmtl wall\nmap_Kd tex/wall.jpg\n"
              "newmtl odd\nKd 0.25 0.5 1\nmap_Kd tex/picture.bmp\n"
              "newmtl lost\nmap_Kd missing.png\n");
    std::string obj = "mtllib lib/shop.mtl\nv 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nvt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\nvn 0 0 1\n";
    // Pairs of group and material. There are nine groups for eight materials, as painted serves
    // both sign and board; its image must still be stored once.
    const char* const groups[][2] = {{"sign", "painted"}, {"floor", "bumpy"},     {"lamp", "glowing"},
                                     {"window", "glass"}, {"screen", "tinted"},   {"brick wall", "wall"},
                                     {"poster", "odd"},   {"frame", "lost"},      {"board", "painted"}};
    // Every group is the same unit square, cut along the diagonal from corner 1 to corner 3.
    // Texture coordinates follow the positions, which makes the expected tangent easy to tell.
    for (const auto& group : groups)
        obj += std::string("g ") + group[0] + "\nusemtl " + group[1] + "\nf 1/1/1 2/2/1 3/3/1\nf 1/1/1 3/3/1 4/4/1\n";
    dir.write("models/shop.obj", obj);
}

// Returns the first material of that name, or null. The pointer leads into gltf, so it is good as
// long as that model lives and its materials don't change.
const tinygltf::Material* materialNamed(const tinygltf::Model& gltf, const std::string& name)
{
    for (const tinygltf::Material& material : gltf.materials) {
        if (material.name == name) return &material;
    }
    return nullptr;
}

// The bytes and type of the image a texture shows; empty for none.
std::pair<std::string, std::string> imageOf(const tinygltf::Model& gltf, int texture)
{
    // The library gives -1 for a texture that isn't set. The empty pair then equals that of
    // another unset texture, so results can be compared without asking first.
    if (texture < 0) return {};
    const tinygltf::Image& image = gltf.images.at(size_t(gltf.textures.at(size_t(texture)).source));
    // Without a mimeType the type is cut from the data URI, between the five characters of "data:"
    // and the first semicolon. In data:image/png;base64 the semicolon is at 14, so 9 characters
    // are taken: image/png.
    const std::string type = !image.mimeType.empty() ? image.mimeType : image.uri.substr(5, image.uri.find(';') - 5);
    return {std::string(image.image.begin(), image.image.end()), type};
}

TEST(ToolGltf, MaterialsCarryTheirTexturesOpacityAndEmission)
{
    TempDir dir;
    writeShop(dir);
    // The expected values of one material, found by its name. A null image pointer demands that
    // the texture be absent, and normalScale is 1, glTF's default, where there is no normal
    // texture.
    struct Want {
        const char* name;
        std::vector<double> baseColour;
        std::string alphaMode;
        const std::string* base; // the image of each texture, or none
        const std::string* normal;
        double normalScale;
        std::vector<double> emissive;
        const std::string* emission;
    };
    const double f = 0.5f; // as the floats of the record give them
    // A base texture turns the colour white, as glTF multiplies the two: painted has Kd 0.5 and
    // expects 1. Where the texture is left out, as for odd, Kd counts again, and without a Kd it
    // is 0.8. Tr 0.25 gives opacity 0.75, and any opacity below 1 here means BLEND. Values such as
    // 0.2 go through float because the model stores them so.
    const Want wants[] = {
        {"painted", {1, 1, 1, 1}, "OPAQUE", &redPng, nullptr, 1, {0, 0, 0}, nullptr},
        {"bumpy", {double(0.2f), double(0.4f), double(0.6f), 1}, "OPAQUE", nullptr, &bumpPng, 0.25, {0, 0, 0}, nullptr},
        {"glowing", {double(0.8f), double(0.8f), double(0.8f), 1}, "OPAQUE", nullptr, nullptr, 1, {f, 0.25, 0}, &glowPng},
        {"glass", {double(0.1f), double(0.2f), double(0.3f), double(0.4f)}, "BLEND", nullptr, nullptr, 1, {0, 0, 0}, nullptr},
        {"tinted", {1, 0, 0, 0.75}, "BLEND", nullptr, nullptr, 1, {0, 0, 0}, nullptr},
        {"wall", {1, 1, 1, 1}, "OPAQUE", &wallJpeg, nullptr, 1, {0, 0, 0}, nullptr},
        {"odd", {0.25, 0.5, 1, 1}, "OPAQUE", nullptr, nullptr, 1, {0, 0, 0}, nullptr},
        {"lost", {double(0.8f), double(0.8f), double(0.8f), 1}, "OPAQUE", nullptr, nullptr, 1, {0, 0, 0}, nullptr},
    };
    std::vector<std::string> written;
    for (const char* out : {"out/shop.glb", "out/shop.gltf"}) {
        SCOPED_TRACE(out);
        // The folder is made by the test before the tool writes into it; on the second pass it
        // exists already and the call does nothing.
        fs::create_directories(dir.path("out"));
        // From the folder above: texture names start at the library's folder.
        const ChildResult r = runCommand("cd " + shellWord(dir.path()) + " && " + shellWord(VELMORA_OBJ_TOOL) +
                                         " convert models/shop.obj " + out);
        ASSERT_EQ(r.status, 0) << r.err;
        // The warnings name each texture by its path from the working folder, the library's folder
        // included. They come in the order of the materials, odd before lost.
        EXPECT_EQ(r.err, "velmora-obj: glTF output: texture \"models/lib/tex/picture.bmp\" left out: glTF embeds PNG "
                         "and JPEG images only\n"
                         "velmora-obj: glTF output: texture \"models/lib/missing.png\" left out: No such file or "
                         "directory\n");
        const tinygltf::Model gltf = loadGltf(dir.path(out));
        ASSERT_EQ(gltf.materials.size(), std::size(wants));
        // The four are red.png, bump.png, glow.png and wall.jpg; the BMP and the missing file add
        // none.
        EXPECT_EQ(gltf.images.size(), 4u); // red.png once for both its groups
        EXPECT_EQ(gltf.textures.size(), 4u);
        for (const Want& want : wants) {
            SCOPED_TRACE(want.name);
            const tinygltf::Material* material = materialNamed(gltf, want.name);
            ASSERT_NE(material, nullptr);
            EXPECT_EQ(material->pbrMetallicRoughness.baseColorFactor, want.baseColour);
            EXPECT_EQ(material->alphaMode, want.alphaMode);
            EXPECT_EQ(material->emissiveFactor, want.emissive);
            EXPECT_EQ(material->normalTexture.scale, want.normalScale);
            // With a null pointer the image must be empty, which is what imageOf gives for an
            // unset texture. The type is checked just where an image is expected.
            const auto expectImage = [&](int texture, const std::string* bytes) {
                const auto [image, type] = imageOf(gltf, texture);
                EXPECT_EQ(image, bytes ? *bytes : "");
                if (bytes) {
                    // The address tells which picture is meant, so the table must point at
                    // wallJpeg itself and not at a copy.
                    EXPECT_EQ(type, bytes == &wallJpeg ? "image/jpeg" : "image/png");
                }
            };
            expectImage(material->pbrMetallicRoughness.baseColorTexture.index, want.base);
            expectImage(material->normalTexture.index, want.normal);
            expectImage(material->emissiveTexture.index, want.emission);
        }
        // The normal texture's mesh carries unit tangents perpendicular to
        // its normals, with a handedness; no other mesh has them.
        for (const tinygltf::Mesh& mesh : gltf.meshes) {
            const tinygltf::Primitive& primitive = mesh.primitives.at(0);
            // The floor is the group with the bumpy material, the one whose map_Bump gives it a
            // normal texture.
            ASSERT_EQ(primitive.attributes.count("TANGENT"), mesh.name == "floor" ? 1u : 0u) << mesh.name;
            if (mesh.name != "floor") continue;
            const std::vector<float> tangents = floatsOf(gltf, primitive.attributes.at("TANGENT"), 4);
            const std::vector<float> normals = floatsOf(gltf, primitive.attributes.at("NORMAL"), 3);
            // A tangent has four floats and a normal three, so it is the counts of vertices that
            // must agree, not the lengths of the arrays.
            ASSERT_EQ(tangents.size() / 4, normals.size() / 3);
            for (size_t v = 0; v < normals.size() / 3; ++v) {
                const float* t = &tangents[4 * v];
                // u grows along x on the face, v (turned over) along -y.
                EXPECT_NEAR(t[0], 1, 1e-6);
                EXPECT_NEAR(t[1], 0, 1e-6);
                EXPECT_NEAR(t[2], 0, 1e-6);
                // The fourth float is the handedness, which glTF allows to be 1 or -1. Either sign
                // is accepted here; the magnitude has to be exact.
                EXPECT_EQ(std::fabs(t[3]), 1.0f);
            }
        }
        written.push_back(dir.path(out));
    }
    expectValid(written);
}

// An image is embedded once however its map lines name the file, and only
// whole: a PNG or JPEG whose header is cut short would make the file one a
// reader of it refuses, so it is left out with a warning naming it.
TEST(ToolGltf, ImagesAreEmbeddedOnceAndWhole)
{
    TempDir dir;
    dir.write("lib/tex/red.png", redPng);
    dir.write("lib/tex/wall.jpg", wallJpeg);
    // A PNG begins with 8 bytes of signature, then 8 for the length and type of its header chunk.
    // Twenty bytes therefore end after the width, within the header.
    dir.write("lib/cut.png", redPng.substr(0, 20));
    // The first 33 bytes are the signature and the complete header chunk, and the last 12 are the
    // end chunk. The header is whole this time, but no image data follows it.
    dir.write("lib/nodata.png", redPng.substr(0, 33) + redPng.substr(redPng.size() - 12));
    const size_t frame = wallJpeg.find("\xff\xc0");
    // Nine bytes from the marker take in the marker itself, the segment's length, the precision,
    // the height and the width. The cut thus falls inside the frame header, before its components.
    dir.write("lib/cut.jpg", wallJpeg.substr(0, frame + 9));
    // Everything from the frame header up to the scan is taken out, so the scan begins without a
    // frame to describe it.
    dir.write("lib/scan.jpg", wallJpeg.substr(0, frame) + wallJpeg.substr(wallJpeg.find("\xff\xda")));
    // Materials a to d all mean red.png, by four spellings. The last is an absolute path, which is
    // known once the temporary folder exists, so a null stands for it until the loop below. The
    // check on the images relies on these letters: a to d are red, i is the JPEG, and e to h have
    // nothing.
    const char* const maps[][2] = {
        {"a", "tex/red.png"},  {"b", "./tex/red.png"}, {"c", "tex/../tex/red.png"}, {"d", nullptr},
        {"e", "cut.png"},      {"f", "nodata.png"},    {"g", "cut.jpg"},            {"h", "scan.jpg"},
        {"i", "tex/wall.jpg"},
    };
    std::string mtl;
    std::string obj = "mtllib lib/shop.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nvt 1 0\nvt 0 1\n";
    for (const auto& map : maps) {
        mtl += std::string("newmtl ") + map[0] + "\nmap_Kd " + (map[1] ? map[1] : dir.path("lib/tex/red.png")) + "\n";
        obj += std::string("g ") + map[0] + "\nusemtl " + map[0] + "\nf 1/1 2/2 3/3\n";
    }
    dir.write("lib/shop.mtl", mtl);
    const std::string in = dir.write("shop.obj", obj);
    std::vector<std::string> written;
    for (const char* out : {"shop.glb", "shop.gltf"}) {
        SCOPED_TRACE(out);
        const ChildResult r = runTool("convert " + shellWord(in) + " " + shellWord(dir.path(out)));
        ASSERT_EQ(r.status, 0) << r.err;
        // The input is given by its full path, so the warnings name the textures by full paths
        // too. Each begins with this same text.
        const std::string left = "velmora-obj: glTF output: texture \"" + dir.path("lib/");
        EXPECT_EQ(r.err, left + "cut.png\" left out: its PNG header is cut short or damaged\n" + left +
                             "nodata.png\" left out: its PNG header is cut short or damaged\n" + left +
                             "cut.jpg\" left out: its JPEG header is cut short or damaged\n" + left +
                             "scan.jpg\" left out: its JPEG header is cut short or damaged\n");
        const tinygltf::Model gltf = loadGltf(dir.path(out));
        // Nine materials lead to two images: red.png for four of them and wall.jpg for one.
        ASSERT_EQ(gltf.images.size(), 2u);
        // The image takes its name from the first map line that leads to it, that of material a,
        // and not from a later spelling.
        EXPECT_EQ(gltf.images[0].name, "tex/red.png");
        ASSERT_EQ(gltf.materials.size(), std::size(maps));
        for (const tinygltf::Material& material : gltf.materials) {
            const int texture = material.pbrMetallicRoughness.baseColorTexture.index;
            const std::string& name = material.name;
            // Comparing with "e" picks a to d. The empty string is for e to h, whose materials
            // must remain in the file without a texture.
            EXPECT_EQ(imageOf(gltf, texture).first, name < "e" ? redPng : name == "i" ? wallJpeg : "") << name;
        }
        written.push_back(dir.path(out));
    }
    expectValid(written);
}

// Where the meshes lack what a texture needs, the material comes without
// it, with a warning: textures need texture coordinates, a normal texture
// normals too.
TEST(ToolGltf, TexturesNeedTheirCoordinates)
{
    TempDir dir;
    writeShop(dir);
    struct Case {
        const char* options;
        const char* warnings;
    };
    // Each option set writes all but one of the things the shop has. The first leaves out texture
    // coordinates, so no texture can stay; the second leaves out normals, so the normal texture
    // has to go.
    const Case cases[] = {
        {"--write-smooth --write-materials",
         "velmora-obj: glTF output: group \"sign\" has no texture coordinates: the textures of its material "
         "\"painted\" were left out\n"},
        {"--write-uv --write-materials",
         "velmora-obj: glTF output: group \"floor\" has no normals: the normal texture of its material \"bumpy\" "
         "was left out\n"},
    };
    std::vector<std::string> written;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        const std::string out = dir.path("out" + std::to_string(written.size()) + ".glb");
        // The quiet run shows that the textures are left out and the run succeeds with -q as well.
        // The run after it repeats the conversion to the same file, this time to see the warnings.
        const ChildResult r = runTool(std::string("convert -q ") + c.options + " " + shellWord(dir.path("models/shop.obj")) +
                                      " " + shellWord(out));
        ASSERT_EQ(r.status, 0) << r.err;
        const ChildResult loud = runTool(std::string("convert ") + c.options + " " +
                                         shellWord(dir.path("models/shop.obj")) + " " + shellWord(out));
        // Several groups lose their textures, so the text is searched for one warning instead of
        // being compared whole.
        EXPECT_NE(loud.err.find(c.warnings), std::string::npos) << loud.err;
        const tinygltf::Model gltf = loadGltf(out);
        // Tangents need both normals and texture coordinates, and each case lacks one of them.
        for (const tinygltf::Mesh& mesh : gltf.meshes) EXPECT_EQ(mesh.primitives[0].attributes.count("TANGENT"), 0u);
        for (const tinygltf::Material& material : gltf.materials) EXPECT_EQ(material.normalTexture.index, -1);
        written.push_back(out);
    }
    expectValid(written);
}

// obj2gltf's glTF of the same files: the same materials, textures, images,
// alpha modes, nodes and meshes. Its mesh names add "_1" to the node's, and
// it embeds the BMP, which glTF cannot hold, as image/bmp.
TEST(ToolGltf, CarriesWhatObj2gltfCarries)
{
    const std::string obj2gltf = std::string(VELMORA_GLTF_VALIDATOR_DIR) + "/node_modules/obj2gltf/bin/obj2gltf.js";
    ASSERT_TRUE(fs::exists(obj2gltf)) << "obj2gltf is not installed in " << VELMORA_GLTF_VALIDATOR_DIR
                                      << " (bash scripts/setup.sh test)";
    TempDir dir;
    writeShop(dir);
    for (const char* extension : {".glb", ".gltf"}) {
        SCOPED_TRACE(extension);
        const std::string ours = dir.path(std::string("ours") + extension);
        const std::string theirs = dir.path(std::string("theirs") + extension);
        // The quiet option keeps the shop's known warnings out of the test's output; only the
        // status matters here.
        ASSERT_EQ(runTool("convert -q " + shellWord(dir.path("models/shop.obj")) + " " + shellWord(ours)).status, 0);
        const ChildResult r = runCommand(shellWord(VELMORA_NODE) + " " + shellWord(obj2gltf) + " -i " +
                                         shellWord(dir.path("models/shop.obj")) + " -o " + shellWord(theirs));
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        const tinygltf::Model a = loadGltf(ours);
        const tinygltf::Model b = loadGltf(theirs);

        ASSERT_EQ(a.nodes.size(), b.nodes.size());
        ASSERT_EQ(a.meshes.size(), b.meshes.size());
        // Nodes are compared by place, so both files must list the groups in the same order. Each
        // mesh is reached through its node, and the meshes themselves may be stored in another
        // order.
        for (size_t i = 0; i < a.nodes.size(); ++i) {
            EXPECT_EQ(a.nodes[i].name, b.nodes[i].name);
            EXPECT_EQ(a.meshes[size_t(a.nodes[i].mesh)].name + "_1", b.meshes[size_t(b.nodes[i].mesh)].name);
        }
        ASSERT_EQ(a.materials.size(), b.materials.size());
        // Materials are matched by name, since their order may differ between the two programs.
        // Colours are not compared, just alpha modes and images.
        for (const tinygltf::Material& theirMaterial : b.materials) {
            SCOPED_TRACE(theirMaterial.name);
            const tinygltf::Material* ourMaterial = materialNamed(a, theirMaterial.name);
            ASSERT_NE(ourMaterial, nullptr);
            EXPECT_EQ(ourMaterial->alphaMode, theirMaterial.alphaMode);
            const auto theirBase = imageOf(b, theirMaterial.pbrMetallicRoughness.baseColorTexture.index);
            if (theirBase.second == "image/bmp") {
                EXPECT_EQ(ourMaterial->pbrMetallicRoughness.baseColorTexture.index, -1);
            } else {
                // Bytes and type are compared together. If neither file has the texture both pairs
                // are empty, and a texture that one of them lacks makes them differ.
                EXPECT_EQ(imageOf(a, ourMaterial->pbrMetallicRoughness.baseColorTexture.index), theirBase);
            }
            EXPECT_EQ(imageOf(a, ourMaterial->normalTexture.index), imageOf(b, theirMaterial.normalTexture.index));
            EXPECT_EQ(imageOf(a, ourMaterial->emissiveTexture.index), imageOf(b, theirMaterial.emissiveTexture.index));
        }
        EXPECT_EQ(a.images.size() + 1, b.images.size()); // the BMP
        EXPECT_EQ(a.textures.size() + 1, b.textures.size());
    }
}

// Vertex colours become COLOR_0 (clamped to 0 ... 1), and objects nodes: an
// object with one mesh is that mesh's node, one with more holds theirs; the
// reader's "default" group in an object (no g line) takes its name.
TEST(ToolGltf, ColoursAndObjects)
{
    TempDir dir;
    const std::string in = dir.write("room.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 1 1 0\n"
                                                  "f 1 2 3\nf 2 4 3\ng a\nf 1 2 3\nf 2 4 3\ng b\nf 1 2 4\n");
    const ModelPtr model(glmReadOBJ(in.c_str()));
    ASSERT_NE(model, nullptr);
    // The runs below name triangles by number, so the count must be as planned: 0 and 1 before any
    // g line, 2 and 3 in a, and 4 in b.
    ASSERT_EQ(model->ntris, 5u);
    const float colours[] = {0, 0, 0, 0, 0, 0, 1, 0, 0.5f, 0, 1.5f, 0, -0.5f, 0.25f, 1}; // 1-based
    // The test allocates this array in C fashion, hands it to the model and doesn't free it; the
    // same goes for the objects, their names and their runs below.
    model->colors = static_cast<float*>(std::malloc(sizeof colours));
    std::memcpy(model->colors, colours, sizeof colours);
    // Triangle 0 in no object; Cube holds 1 (default), the lamp 2 (a), desk 3 (a) and 4 (b).
    const struct {
        const char* name;
        // A run is its first triangle and a count: {3, 2} holds triangles 3 and 4. The last
        // object, {5, 0}, starts past the end and holds none, so it must leave no node.
        GlmObjectRun run;
    } objects[] = {{"Cube", {1, 1}}, {"la\"mp\\\xff", {2, 1}}, {"desk", {3, 2}}, {"empty", {5, 0}}};
    model->nobjects = 4;
    // The zeros of calloc stand in for every field of an object that the loop doesn't set.
    model->objects = static_cast<GlmObject*>(std::calloc(4, sizeof(GlmObject)));
    for (unsigned int k = 0; k < 4; ++k) {
        model->objects[k].name = strdup(objects[k].name);
        model->objects[k].nruns = 1;
        model->objects[k].runs = static_cast<GlmObjectRun*>(std::malloc(sizeof(GlmObjectRun)));
        model->objects[k].runs[0] = objects[k].run;
    }
    std::vector<std::string> written;
    for (const bool binary : {true, false}) {
        const GltfOutput output = encodeGltf(model.get(), 0, binary, 0);
        ASSERT_TRUE(output.written) << output.problem;
        EXPECT_EQ(output.warnings, std::vector<std::string>{});
        // The size is passed along because a .glb contains zero bytes. The file is written so that
        // loadGltf and later the validator can read it.
        written.push_back(dir.write(binary ? "room.glb" : "room.gltf", std::string(output.bytes.get(), output.size)));
        const tinygltf::Model gltf = loadGltf(written.back());

        std::vector<std::string> meshes;
        for (const tinygltf::Mesh& mesh : gltf.meshes) meshes.push_back(mesh.name);
        // The first group has one triangle outside the objects and one in Cube, so it gives two
        // meshes, the second under the object's name. Group a is split between the lamp and the
        // desk and keeps its own name twice. That makes five meshes from three groups.
        EXPECT_EQ(meshes, (std::vector<std::string>{"default", "Cube", "a", "a", "b"}));
        struct Node { std::string name; int mesh; std::vector<int> children; };
        std::vector<Node> nodes;
        for (const tinygltf::Node& node : gltf.nodes) nodes.push_back({node.name, node.mesh, node.children});
        // A name that is not UTF-8 has U+FFFD in its place.
        const std::vector<Node> expected = {{"default", 0, {}}, {"Cube", 1, {}}, {"la\"mp\\\xef\xbf\xbd", 2, {}},
                                            {"desk", -1, {4, 5}}, {"a", 3, {}}, {"b", 4, {}}};
        // The desk has two meshes, so its node has no mesh of its own, -1, and points to nodes 4
        // and 5. The lamp has one and is itself the node of mesh 2, under the object's name
        // instead of the group's.
        ASSERT_EQ(nodes.size(), expected.size());
        for (size_t i = 0; i < nodes.size(); ++i) {
            EXPECT_EQ(nodes[i].name, expected[i].name) << i;
            EXPECT_EQ(nodes[i].mesh, expected[i].mesh) << i;
            EXPECT_EQ(nodes[i].children, expected[i].children) << i;
        }
        // The scene names the top nodes only. Nodes 4 and 5 are reached through the desk and would
        // appear twice if they were listed here as well.
        EXPECT_EQ(gltf.scenes.at(0).nodes, (std::vector<int>{0, 1, 2, 3}));

        // Each corner's colour is its vertex's.
        for (size_t m = 0; m < gltf.meshes.size(); ++m) {
            const tinygltf::Primitive& primitive = gltf.meshes[m].primitives.at(0);
            ASSERT_EQ(primitive.attributes.count("COLOR_0"), 1u);
            const std::vector<float> positions = floatsOf(gltf, primitive.attributes.at("POSITION"), 3);
            const std::vector<float> got = floatsOf(gltf, primitive.attributes.at("COLOR_0"), 3);
            for (size_t v = 0; v < positions.size() / 3; ++v) {
                // The corners lie at 0 or 1 in x and y, so the position gives back the vertex
                // number: 1 0 is vertex 2, 0 1 is 3 and 1 1 is 4. The colour is then found without
                // relying on the file's indices.
                const int vertex = 1 + int(positions[3 * v]) + 2 * int(positions[3 * v + 1]);
                for (int c = 0; c < 3; ++c)
                    EXPECT_EQ(got[3 * v + size_t(c)], clamped(colours[3 * size_t(vertex) + size_t(c)])) << m << " " << v;
            }
        }
    }
    expectValid(written);
}

// A site of side by side vertices in three groups and two objects, with
// normals, texture coordinates and colours: the corners of the middle row
// take texture coordinates of their own on every other vertex, and the
// yard's all share one normal, so that many vertices have several corners;
// the wall's material has a normal texture, so its mesh has tangents.
ModelPtr readSite(const TempDir& dir, int side)
{
    dir.write("bump.png", bumpPng);
    dir.write("site.mtl", "newmtl brick\nKd 0.5 0.25 0.125\nnewmtl bumpy\nKd 0.2 0.4 0.6\nmap_Bump bump.png\n");
    std::string obj = "mtllib site.mtl\n";
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            // Vertex, texture coordinate and normal of a point all get the number y * side + x +
            // 1. The height runs from -3 to 3, so the ground is uneven, and the normal's z of 1
            // keeps every normal from being zero.
            obj += "v " + std::to_string(x - side / 2) + " " + std::to_string(y) + " " + std::to_string((x * y) % 7 - 3) +
                   "\nvt " + std::to_string(double(x) / side) + " " + std::to_string(double(y) / side) + "\nvn " +
                   std::to_string(x % 5) + " " + std::to_string(y % 3) + " 1\n";
        }
    }
    // A second set of texture coordinates, numbered from side * side + 1 on: 577 to 600 for a side
    // of 24.
    for (int x = 0; x < side; ++x) obj += "vt 0.5 " + std::to_string(double(x) / side) + "\n";
    const int seam = side / 2;
    for (int y = 0; y + 1 < side; ++y) {
        // The groups change by rows of squares. With a side of 24 there are 23 rows: the roof has
        // rows 0 to 7, the wall 8 to 15 and the yard 16 to 22.
        if (y == 0) obj += "g roof\nusemtl brick\n";
        if (y == side / 3) obj += "g wall\nusemtl bumpy\n";
        if (y == 2 * side / 3) obj += "g yard\nusemtl brick\n";
        for (int x = 0; x + 1 < side; ++x) {
            const int a = y * side + x + 1;
            // The corners go once around the square, so the two triangles made from 0 1 2 and 0 2
            // 3 are wound the same way.
            const int corners[4] = {a, a + 1, a + side + 1, a + side};
            std::string words[4];
            for (int k = 0; k < 4; ++k) {
                const int v = corners[k];
                // On the seam row the first corner of every other square takes the extra
                // coordinates, while the neighbouring squares use the same vertex with its
                // ordinary ones. That vertex then needs more than one corner in the output. For
                // side 24, row 12 and x 0 this is 577.
                const int uv = (y == seam && k == 0 && x % 2 == 0) ? side * side + x + 1 : v;
                const int n = y >= 2 * side / 3 ? 1 : v;
                words[k] = std::to_string(v) + "/" + std::to_string(uv) + "/" + std::to_string(n);
            }
            obj += "f " + words[0] + " " + words[1] + " " + words[2] + "\nf " + words[0] + " " + words[2] + " " + words[3] + "\n";
        }
    }
    ModelPtr model(glmReadOBJ(dir.write("site.obj", obj).c_str()));
    // A failed read is passed on as null, and the tests that call this check for it.
    if (!model) return model;
    glmComputeFacetNormals(model.get());
    // One more than the number of vertices, because they count from 1 and entry 0 is unused.
    const size_t colours = 3 * (size_t(model->nverts) + 1);
    model->colors = static_cast<float*>(std::malloc(colours * sizeof(float)));
    // The values go from -0.25 to 1 in steps of an eighth, so some must be clamped to 0.
    for (size_t c = 0; c < colours; ++c) model->colors[c] = float(c % 11) / 8 - 0.25f;
    // The house holds the first half of the triangles, the garden the next
    // quarter; the rest are in no object.
    const unsigned int n = model->ntris;
    // For a side of 24 there are 1058 triangles. The house has 0 to 528, the garden 529 to 792,
    // and 793 to 1057 are free. The first boundary falls within the wall and the second within the
    // yard, so both groups are split.
    const GlmObjectRun runs[] = {{0, n / 2}, {n / 2, n / 4}};
    model->nobjects = 2;
    model->objects = static_cast<GlmObject*>(std::calloc(2, sizeof(GlmObject)));
    for (unsigned int k = 0; k < 2; ++k) {
        model->objects[k].name = strdup(k == 0 ? "house" : "garden");
        model->objects[k].nruns = 1;
        model->objects[k].runs = static_cast<GlmObjectRun*>(std::malloc(sizeof(GlmObjectRun)));
        model->objects[k].runs[0] = runs[k];
    }
    return model;
}

std::string bytesOf(const GltfOutput& output)
{
    return std::string(output.bytes.get(), output.size);
}

// Large groups are numbered by pieces on threads, through a table by
// vertex: the file is the one the table of each group's corners gives,
// byte for byte, in every mode, in either form and on any number of
// threads, also where a late corner of a group leaves out its normals or
// texture coordinates; and it validates.
TEST(ToolGltf, GroupsByPiecesOnThreadsGiveTheSameFile)
{
    TempDir dir;
    const ModelPtr model = readSite(dir, 24);
    ASSERT_NE(model, nullptr);
    // The last rows of the roof and of the wall, by triangle.
    const unsigned int roofEnd = 8 * 23 * 2;
    // Each row has 23 squares of two triangles, so the roof ends at triangle 368 and the wall at
    // 736. These numbers follow from the side of 24 given to readSite and must change with it.
    const unsigned int wallEnd = 16 * 23 * 2;
    const struct Spoil {
        const char* name;
        // Changes the one model that all the cases share and is not undone, so every spoil works
        // on what the earlier ones left. The corners it picks are a few triangles before the end
        // of a group, so pieces that come earlier have already found nothing to leave out.
        void (*spoil)(GlmModel* model, unsigned int roofEnd, unsigned int wallEnd);
    } spoils[] = {
        {"as read", [](GlmModel*, unsigned int, unsigned int) {}},
        {"a corner of the wall without texture coordinates",
         [](GlmModel* m, unsigned int, unsigned int wall) { m->tris[wall - 3].ti[1] = 0; }},
        {"a normal of the roof without direction", [](GlmModel* m, unsigned int roof, unsigned int) {
             // A normal of length zero can't be made unit, so the roof has to do without normals.
             // Entry numbers count from 1, and each takes three floats.
             std::fill_n(m->normals + 3 * size_t(m->tris[roof - 5].ni[2]), 3, 0.0f);
         }},
        {"a facet normal of the wall not finite", [](GlmModel* m, unsigned int, unsigned int wall) {
             m->facetnorms[3 * size_t(m->tris[wall - 2].fi)] = NAN;
         }},
    };
    // The first mode asks for everything and is the one whose files are kept below, so it has to
    // stay first.
    const unsigned int modes[] = {DRAW_SMOOTH | DRAW_TEXTURE | DRAW_MATERIAL, DRAW_FLAT | DRAW_MATERIAL, DRAW_TEXTURE, 0};
    std::vector<std::string> written;
    std::vector<std::string> fewerWarnings;
    for (const Spoil& spoil : spoils) {
        SCOPED_TRACE(spoil.name);
        // Applied once per case, ahead of all the encodings, so that the reference and the files
        // compared with it come from the same model.
        spoil.spoil(model.get(), roofEnd, wallEnd);
        std::vector<std::string> allWarnings;
        for (const unsigned int mode : modes) {
            for (const bool binary : {true, false}) {
                SCOPED_TRACE(std::to_string(mode) + (binary ? " .glb" : " .gltf"));
                // The reference: a limit of SIZE_MAX keeps every group on the table of its
                // corners, with one thread. The calls below pass 1 instead, which has the groups
                // numbered by pieces.
                const GltfOutput table = encodeGltfSharing(model.get(), mode, binary, 1, SIZE_MAX, 1);
                ASSERT_TRUE(table.written) << table.problem;
                allWarnings.insert(allWarnings.end(), table.warnings.begin(), table.warnings.end());
                for (const unsigned int threads : {1u, 2u, 3u, 8u}) {
                    // With four thread counts and three piece sizes, twelve files are held against
                    // each reference. The result must depend on neither, whichever piece is
                    // finished first.
                    for (const size_t piece : {size_t{1}, size_t{7}, size_t{1000}}) {
                        const GltfOutput pieces = encodeGltfSharing(model.get(), mode, binary, threads, 1, piece);
                        ASSERT_TRUE(pieces.written) << pieces.problem;
                        EXPECT_EQ(pieces.warnings, table.warnings) << threads << " " << piece;
                        // The comparison is wrapped in EXPECT_TRUE so that a failure prints the
                        // threads and the piece size, not two whole binary files.
                        EXPECT_TRUE(bytesOf(pieces) == bytesOf(table)) << threads << " " << piece;
                    }
                }
                // The two places are filled during the first case, by the .glb and then the .gltf,
                // so what is validated and read back later is the model before any spoil.
                if (mode == modes[0] && written.size() < 2)
                    written.push_back(dir.write(std::string("site") + (binary ? ".glb" : ".gltf"),
                                                bytesOf(encodeGltfSharing(model.get(), mode, binary, 3, 1, 7))));
            }
        }
        // Each spoil leaves more out, with its warnings.
        if (&spoil != &spoils[0]) {
            // The count must grow strictly, which shows that the spoil really took effect in at
            // least one mode. Otherwise the comparison of files would say nothing new about it.
            EXPECT_GT(allWarnings.size(), fewerWarnings.size());
        }
        fewerWarnings = allWarnings;
    }
    // The meshes: roof, wall and yard split by object, the wall's with tangents.
    const tinygltf::Model gltf = loadGltf(written[0]);
    std::vector<std::string> meshes;
    for (const tinygltf::Mesh& mesh : gltf.meshes) {
        meshes.push_back(mesh.name);
        // Both halves of the wall need tangents, as they share the material with the normal
        // texture.
        EXPECT_EQ(mesh.primitives.at(0).attributes.count("TANGENT"), mesh.name == "wall" ? 1u : 0u) << mesh.name;
        EXPECT_EQ(mesh.primitives.at(0).attributes.count("COLOR_0"), 1u);
    }
    // The roof's triangles 0 to 367 all lie in the house. The wall, 368 to 735, is divided at 529
    // between house and garden, and the yard, 736 to 1057, at 793 between the garden and no
    // object.
    EXPECT_EQ(meshes, (std::vector<std::string>{"roof", "wall", "wall", "yard", "yard"}));
    expectValid(written);
}

// A group numbered by pieces fails at the first corner at fault, as its
// table of corners fails it: a vertex the model lacks or one not finite;
// and a group that names a triangle the model lacks fails either way.
TEST(ToolGltf, GroupsByPiecesFailAtTheFirstFault)
{
    TempDir dir;
    struct Case {
        const char* name;
        // Zero means no change, so triangle 0 can't be chosen for this; for the vertex below zero
        // is free anyway, as vertices count from 1.
        unsigned int unknownAt;  // a triangle naming a vertex beyond the model, or 0
        unsigned int notFinite;  // a vertex made not finite, or 0
        const char* problem;
        bool groupBeyond = false; // the last triangle of the first group beyond the model's
    };
    // What comes first is decided by the order of the corners. Vertex 100 is first used by
    // triangle 142, after the bad triangle 10, so the unknown vertex is reported. Vertex 30 is
    // already used by triangle 8, long before triangle 300, so there it is the vertex that isn't
    // finite. The site has 24 times 24 vertices, hence 576.
    const Case cases[] = {
        {"a vertex the model lacks", 300, 0, "a triangle names vertex 1000 of 576"},
        {"a vertex not finite", 0, 400, "vertex 400 is not finite"},
        {"the unknown vertex first", 10, 100, "a triangle names vertex 1000 of 576"},
        {"the vertex not finite first", 300, 30, "vertex 30 is not finite"},
        {"a triangle the model lacks", 0, 0, "a group names a triangle the model lacks", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Read anew for every case, because the faults are written into the model and must not add
        // up.
        const ModelPtr model = readSite(dir, 24);
        ASSERT_NE(model, nullptr);
        ASSERT_EQ(model->nverts, 576u);
        if (c.unknownAt) model->tris[c.unknownAt].vi[1] = 1000;
        // Entry 2 is the z of the vertex, so x and y remain finite and all three coordinates have
        // to be looked at.
        if (c.notFinite) model->vertices[3 * c.notFinite + 2] = NAN;
        if (c.groupBeyond) {
            // The search passes over groups without triangles, since the line that spoils the last
            // triangle would reach before the array of an empty one.
            GlmGroup* group = model->grps;
            while (group->ntris == 0) group = group->next;
            group->tris[group->ntris - 1] = model->ntris + 5;
        }
        // The table's answer is checked against the expected text first, so that the pieces are
        // held to a known message and not merely to the same one.
        const GltfOutput table = encodeGltfSharing(model.get(), 0, true, 1, SIZE_MAX, 1);
        EXPECT_FALSE(table.written);
        EXPECT_EQ(table.problem, c.problem);
        // With four threads a piece further on may meet its fault earlier in time. The message
        // must still be that of the first corner in order, as it is with one thread.
        for (const unsigned int threads : {1u, 4u}) {
            const GltfOutput pieces = encodeGltfSharing(model.get(), 0, true, threads, 1, 5);
            EXPECT_FALSE(pieces.written);
            EXPECT_EQ(pieces.problem, c.problem) << threads;
        }
    }
}

} // namespace
