// `velmora-obj info --json`, parsed by the JSON library and held against the
// model the library itself reads from the same file.
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "glm/glm.h"
#include "support/files.h"
#include "support/models.h"
#include "support/tool_run.h"

namespace {

using Json = nlohmann::json;

// A number of the JSON as the float it stands for.
float asFloat(const Json& value)
{
    // A JSON number parses as a double, and the cast rounds it to the nearest float. The exact
    // comparisons below therefore pass when the tool printed enough digits to bring the same float
    // back. A null makes get<double>() throw, so callers test for null first where one is
    // expected.
    return static_cast<float>(value.get<double>());
}

// The size is asserted before the loop because indexing a const array past its end is undefined. A
// null has size 0 and stops here too. The ASSERT leaves only this helper: the caller goes on to
// its next check.
void expectColour(const Json& json, const float colour[4], const std::string& what)
{
    ASSERT_EQ(json.size(), 4u) << what;
    for (int k = 0; k < 4; ++k) EXPECT_EQ(asFloat(json[k]), colour[k]) << what << " " << k;
}

// Everything the JSON says, against the model.
void expectDescribes(const Json& info, const GlmModel& model, const std::string& file)
{
    // info is const, so [] cannot add a missing key: each key read this way has to be in the JSON
    // already. Keys that may be absent are asked for with contains() instead.
    EXPECT_EQ(info["file"], file);
    if (model.mtllib) {
        EXPECT_EQ(info["material_library"], model.mtllib);
    } else {
        EXPECT_TRUE(info["material_library"].is_null());
    }

    const Json& counts = info["counts"];
    EXPECT_EQ(counts["vertices"], model.nverts);
    EXPECT_EQ(counts["normals"], model.nnorms);
    EXPECT_EQ(counts["texture_coordinates"], model.nuvs);
    EXPECT_EQ(counts["triangles"], model.ntris);
    EXPECT_EQ(counts["groups"], model.ngrps);
    EXPECT_EQ(counts["materials"], model.nmtls);
    // Colours are counted per vertex, all or none: a model without a colour array must report 0,
    // whatever its vertex count.
    EXPECT_EQ(counts["colours"], model.colors ? model.nverts : 0u);
    EXPECT_EQ(counts["objects"], model.nobjects);
    EXPECT_EQ(info["vertex_colours"], model.colors != nullptr);

    // The list runs newest first, the JSON in file order; a name as the file
    // gave it, without the blank the record keeps after g.
    std::vector<const GlmGroup*> groups;
    // Inserting at the front turns the list round: records linked C, B, A end up as A, B, C, the
    // order in which the JSON is indexed below.
    for (const GlmGroup* group = model.grps; group; group = group->next) groups.insert(groups.begin(), group);
    // Has to stop the function on a mismatch, since the loop indexes the JSON array by the model's
    // count.
    ASSERT_EQ(info["groups"].size(), groups.size());
    // Drops one leading blank or tab at most: " zeta" becomes "zeta" and "\tlit" becomes "lit". An
    // empty name starts with its terminator and stays empty.
    const auto shown = [](const char* name) { return std::string(name[0] == ' ' || name[0] == '\t' ? name + 1 : name); };
    for (size_t i = 0; i < groups.size(); ++i) {
        const Json& group = info["groups"][i];
        EXPECT_EQ(group["name"], shown(groups[i]->name)) << i;
        EXPECT_EQ(group["record_name"], groups[i]->name) << i;
        EXPECT_EQ(group["triangles"], groups[i]->ntris) << i;
        // A group's material is an index into mtls, so it means something only when that array
        // exists.
        if (model.mtls) {
            EXPECT_EQ(group["material"], model.mtls[groups[i]->material].name) << i;
        } else {
            EXPECT_TRUE(group["material"].is_null()) << i;
        }
    }

    ASSERT_EQ(info["materials"].size(), model.nmtls);
    for (unsigned int i = 0; i < model.nmtls; ++i) {
        const Json& material = info["materials"][i];
        const GlmMaterial& m = model.mtls[i];
        EXPECT_EQ(material["name"], m.name);
        expectColour(material["ambient"], m.ambient, "ambient");
        expectColour(material["diffuse"], m.diffuse, "diffuse");
        expectColour(material["specular"], m.specular, "specular");
        EXPECT_EQ(asFloat(material["shininess"]), m.shininess);
        expectColour(material["emissive"], m.emissive, "emissive");
        EXPECT_EQ(asFloat(material["opacity"]), m.opacity);
        EXPECT_EQ(asFloat(material["optical_density"]), m.ior);
        // The given bits tell a value the file set from one merely left in the record, so illum
        // must be null without its bit, whatever m.illum holds.
        if (m.given & GLM_MTL_ILLUM) {
            EXPECT_EQ(material["illum"], m.illum);
        } else {
            EXPECT_TRUE(material["illum"].is_null());
        }
        std::vector<std::string> given;
        // keys_given is compared as an ordered list, so this table fixes the order, not the
        // material file: illum written before Ke is still expected after it.
        const std::pair<unsigned int, const char*> keys[] = {
            {GLM_MTL_KE, "Ke"}, {GLM_MTL_NI, "Ni"}, {GLM_MTL_D, "d"}, {GLM_MTL_TR, "Tr"}, {GLM_MTL_ILLUM, "illum"}};
        for (const auto& [bit, keyword] : keys) {
            if (m.given & bit) given.emplace_back(keyword);
        }
        EXPECT_EQ(material["keys_given"], given);
        const std::pair<const char*, const GlmTextureMap*> maps[] = {
            {"map_Kd", &m.mapDiffuse}, {"map_Ks", &m.mapSpecular}, {"map_Ke", &m.mapEmissive},
            {"map_d", &m.mapOpacity}, {"map_Bump", &m.mapBump}};
        size_t present = 0;
        for (const auto& [keyword, map] : maps) {
            // A map without a file must have no key at all; a key holding null would fail.
            if (!map->file) {
                EXPECT_FALSE(material["textures"].contains(keyword)) << keyword;
                continue;
            }
            ++present;
            const Json& texture = material["textures"][keyword];
            EXPECT_EQ(texture["file"], map->file) << keyword;
            if (map->bumpScaleGiven) {
                EXPECT_EQ(asFloat(texture["bump_scale"]), map->bumpScale) << keyword;
            } else {
                EXPECT_TRUE(texture["bump_scale"].is_null()) << keyword;
            }
        }
        // The loop looks only for the five known keywords; comparing the count also catches a key
        // beyond them.
        EXPECT_EQ(material["textures"].size(), present);
    }

    // Each object with its triangles, runs and the groups they fall in.
    ASSERT_EQ(info["objects"].size(), model.nobjects);
    for (unsigned int o = 0; o < model.nobjects; ++o) {
        const GlmObject& object = model.objects[o];
        const Json& json = info["objects"][o];
        EXPECT_EQ(json["name"], object.name);
        unsigned int triangles = 0;
        std::vector<std::string> in;
        for (const GlmGroup* group : groups) {
            bool holds = false;
            for (unsigned int i = 0; i < group->ntris; ++i) {
                for (unsigned int r = 0; r < object.nruns; ++r) {
                    const GlmObjectRun& run = object.runs[r];
                    // A run covers first up to, but not including, first + count: first 4 and
                    // count 2 hold triangles 4 and 5. One triangle inside any run is enough for
                    // the group to belong to the object.
                    holds = holds || (group->tris[i] >= run.first && group->tris[i] < run.first + run.count);
                }
            }
            // Pushed once per group however many triangles match, and in file order, which the
            // comparison with the JSON list relies on. A group without triangles belongs to no
            // object.
            if (holds) in.push_back(shown(group->name));
        }
        ASSERT_EQ(json["runs"].size(), object.nruns);
        for (unsigned int r = 0; r < object.nruns; ++r) {
            // A run is written as a two-element array, first and then count.
            EXPECT_EQ(json["runs"][r], (std::vector<unsigned int>{object.runs[r].first, object.runs[r].count}));
            triangles += object.runs[r].count;
        }
        EXPECT_EQ(json["triangles"], triangles);
        EXPECT_EQ(json["groups"], in);
    }

    // Must come before the vertex reads below, which take vertex 1 for granted. Returning here
    // skips nothing else, as the bounds are the last check.
    if (model.nverts == 0) {
        EXPECT_TRUE(info["bounds"].is_null());
        return;
    }
    const Json& bounds = info["bounds"];
    for (int axis = 0; axis < 3; ++axis) {
        // Vertices count from 1: vertex v starts at 3 * v, so vertex 1 is at floats 3 to 5 and the
        // loop runs up to nverts inclusive.
        float low = model.vertices[3 + axis];
        float high = low;
        for (unsigned int v = 1; v <= model.nverts; ++v) {
            low = std::min(low, model.vertices[3 * v + axis]);
            high = std::max(high, model.vertices[3 * v + axis]);
        }
        EXPECT_EQ(asFloat(bounds["min"][axis]), low) << axis;
        EXPECT_EQ(asFloat(bounds["max"][axis]), high) << axis;
        // Worked out in float from the float limits, since the comparison is exact. In the first
        // case below x runs from -5 to 2, giving centre -1.5 and size 7.
        EXPECT_EQ(asFloat(bounds["centre"][axis]), (low + high) / 2) << axis;
        EXPECT_EQ(asFloat(bounds["size"][axis]), high - low) << axis;
    }
}

TEST(ToolInfoJson, DescribesTheModelTheLibraryReads)
{
    TempDir dir;
    dir.write("parts.mtl", "newmtl shiny\nKa 0.1 0.2 0.3\nKd 0.4 0.5 0.6\nKs 0.7 0.8 0.9\nNs 500\n"
                           "newmtl matte\nKd 0.25 0.5 0.75\nNs 12.5\n");
    struct Case { const char* name; const char* obj; };
    const Case cases[] = {
        {"groups in file order, materials",
         "mtllib parts.mtl\nv 0.1 -2 3\nv 2 0.3 -0.7\nv 2 4 0\nv -5 4 0\nv 0 0 6.25\n"
         "g zeta\nusemtl shiny\nf 1 2 3\nf 1 3 4\ng alpha\nusemtl matte\nf 1 2 5\ng mid\nf 2 3 4\ng zeta\nf 3 4 5\n"},
        {"normals and texture coordinates, no library",
         "v 0 0 0\nv 1 0 0\nv 0 1 0\nvn 0 0 1\nvt 0.5 0.25\nvt 1 1\nf 1/1/1 2/2/1 3/1/1\n"},
        {"no vertices", "g lonely\n"},
        {"every material key, colours and objects",
         "mtllib keys.mtl\nv 0 0 0 1 0 0\nv 1 0 0 0 1 0\nv 0 1 0 0 0 1\n"
         "o Cube\nusemtl all\nf 1 2 3\ng side\nf 3 2 1\no Lamp\ng\tlit\nf 1 3 2\no Cube\nf 2 1 3\n"},
    };
    // Covers a key ahead of the first newmtl, a texture name with a blank after its options, and a
    // -bm of 1, which must still show as given. Both libraries have to be on disk before the loop
    // reads a model naming them.
    dir.write("keys.mtl", "Kd 1 0 0\nnewmtl all\nKe 1 0.5 0.25\nNi 1.45\nTr 0.25\nillum 2\n"
                          "map_Kd -s 2 2 2 my wood.ppm\nnorm -bm 0.5 n.png\nmap_d a.ppm\n"
                          "newmtl seen\nd 1\nmap_Ks -bm 1 s.ppm\nmap_Ke e.ppm\n");
    for (const Case& c : cases) {
        // Each case overwrites the same model.obj, so the libraries stay beside it and the
        // relative mtllib names resolve.
        const std::string path = dir.write("model.obj", c.obj);
        const ChildResult r = runTool("info --json " + shellWord(path));
        ASSERT_EQ(r.status, 0) << c.name << "\n" << r.err;
        const Json info = Json::parse(r.out); // one object, and nothing after it
        ASSERT_TRUE(info.is_object()) << c.name;
        const ModelPtr model(glmReadOBJ(path.c_str()));
        ASSERT_NE(model, nullptr);
        // The helper's failures point at its own lines; the trace adds which case was running.
        SCOPED_TRACE(c.name);
        expectDescribes(info, *model, path);
    }
}

TEST(ToolInfoJson, StandardInputIsTheFileDash)
{
    TempDir dir;
    const std::string path = dir.write("m.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\ng one\nf 1 2 3\n");
    // The shell opens the file, so the tool sees only "-" and cannot report a path.
    const ChildResult r = runTool("info --json - < " + shellWord(path));
    ASSERT_EQ(r.status, 0) << r.err;
    const ModelPtr model(glmReadOBJ(path.c_str()));
    expectDescribes(Json::parse(r.out), *model, "-");
}

// Names are bytes from the file: the JSON stays valid whatever they hold,
// and values beyond float range come out as null.
TEST(ToolInfoJson, StaysValidForNamesAndNumbersOfAnyKind)
{
    TempDir dir;
    // 1e39 is beyond the largest float, about 3.4e38, and JSON has no number for infinity. The
    // name mixes valid UTF-8, a stray 0xff byte, control characters, a quote and a closing
    // backslash.
    const std::string path = dir.write("odd.obj", "v 1e39 0 0\nv 0 1 0\nv 0 0 1\n"
                                                  "g caf\xc3\xa9 \xff\x01\x1b\"\\\nf 1 2 3\n");
    const ChildResult r = runTool("info --json " + shellWord(path));
    ASSERT_EQ(r.status, 0) << r.err;
    const Json info = Json::parse(r.out);
    // The stray 0xff comes back as U+FFFD, the bytes ef bf bd, while the valid é and the control
    // characters survive unchanged.
    EXPECT_EQ(info["groups"][1]["name"], "caf\xc3\xa9 \xef\xbf\xbd\x01\x1b\"\\");
    EXPECT_EQ(info["groups"][1]["record_name"], " caf\xc3\xa9 \xef\xbf\xbd\x01\x1b\"\\");
    EXPECT_TRUE(info["bounds"]["max"][0].is_null());
    // Only the axis that overflowed is null; the others keep their numbers.
    EXPECT_EQ(info["bounds"]["max"][1], 1.0);
    // Looks at the raw output, because parsing has already turned the escape back into the byte.
    EXPECT_NE(r.out.find("\\u001b"), std::string::npos);
}

} // namespace
