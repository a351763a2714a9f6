// `velmora-obj info --json`, parsed by the JSON library and held against the
// model the library itself reads from the same file.
#include <cmath>
#include <string>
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
    // A decimal with enough digits narrows back to the very float it was written from, which lets
    // callers compare exactly. get<double>() throws on null, so values that may be null are tested
    // with is_null() instead.
    return static_cast<float>(value.get<double>());
}

void expectColour(const Json& json, const float colour[4], const std::string& what)
{
    // Comes before the indexing, because operator[] on a const array does not check its range.
    ASSERT_EQ(json.size(), 4u) << what;
    for (int k = 0; k < 4; ++k) EXPECT_EQ(asFloat(json[k]), colour[k]) << what << " " << k;
}

// Everything the JSON says, against the model.
void expectDescribes(const Json& info, const GlmModel& model, const std::string& file)
{
    EXPECT_EQ(info["file"], file);
    if (model.mtllib) {
        EXPECT_EQ(info["material_library"], model.mtllib);
    } else {
        // The key must be present and null, not left out: info is const, and operator[] there
        // needs an existing key.
        EXPECT_TRUE(info["material_library"].is_null());
    }

    const Json& counts = info["counts"];
    EXPECT_EQ(counts["vertices"], model.nverts);
    EXPECT_EQ(counts["normals"], model.nnorms);
    EXPECT_EQ(counts["texture_coordinates"], model.nuvs);
    EXPECT_EQ(counts["triangles"], model.ntris);
    EXPECT_EQ(counts["groups"], model.ngrps);
    EXPECT_EQ(counts["materials"], model.nmtls);

    // The list runs newest first, the JSON in file order.
    std::vector<const GlmGroup*> groups;
    for (const GlmGroup* group = model.grps; group; group = group->next) groups.insert(groups.begin(), group);
    // Groups without triangles are listed too. The sizes must agree before the loop indexes both
    // lists.
    ASSERT_EQ(info["groups"].size(), groups.size());
    for (size_t i = 0; i < groups.size(); ++i) {
        const Json& group = info["groups"][i];
        EXPECT_EQ(group["name"], groups[i]->name) << i;
        EXPECT_EQ(group["triangles"], groups[i]->ntris) << i;
        // A group's material is an index into mtls, which has a meaning only when the model holds
        // materials; otherwise the JSON must say null.
        if (model.mtls) {
            EXPECT_EQ(group["material"], model.mtls[groups[i]->material].name) << i;
        } else {
            EXPECT_TRUE(group["material"].is_null()) << i;
        }
    }

    // Materials are compared by position, so their order in the JSON must be the model's.
    ASSERT_EQ(info["materials"].size(), model.nmtls);
    for (unsigned int i = 0; i < model.nmtls; ++i) {
        const Json& material = info["materials"][i];
        const GlmMaterial& m = model.mtls[i];
        EXPECT_EQ(material["name"], m.name);
        expectColour(material["ambient"], m.ambient, "ambient");
        expectColour(material["diffuse"], m.diffuse, "diffuse");
        expectColour(material["specular"], m.specular, "specular");
        EXPECT_EQ(asFloat(material["shininess"]), m.shininess);
    }

    // Without vertices there is no first one to start the minimum from. The return skips only the
    // bounds, so checks on other parts belong above it.
    if (model.nverts == 0) {
        EXPECT_TRUE(info["bounds"].is_null());
        return;
    }
    const Json& bounds = info["bounds"];
    for (int axis = 0; axis < 3; ++axis) {
        // Vertices count from 1: the first one starts at float 3, and the loop runs up to and
        // including nverts.
        float low = model.vertices[3 + axis];
        float high = low;
        for (unsigned int v = 1; v <= model.nverts; ++v) {
            low = std::min(low, model.vertices[3 * v + axis]);
            high = std::max(high, model.vertices[3 * v + axis]);
        }
        EXPECT_EQ(asFloat(bounds["min"][axis]), low) << axis;
        EXPECT_EQ(asFloat(bounds["max"][axis]), high) << axis;
        // Worked out in float as here, since equality is exact. In the first case x runs from -5
        // to 2, so the centre is -1.5 and the size 7.
        EXPECT_EQ(asFloat(bounds["centre"][axis]), (low + high) / 2) << axis;
        EXPECT_EQ(asFloat(bounds["size"][axis]), high - low) << axis;
    }
}

TEST(ToolInfoJson, DescribesTheModelTheLibraryReads)
{
    TempDir dir;
    // matte leaves out Ka and Ks, so the comparison also covers the values the library fills in by
    // itself.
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
    };
    for (const Case& c : cases) {
        // The same path is the tool's argument, the library's input and the value expected under
        // "file".
        const std::string path = dir.write("model.obj", c.obj);
        const ChildResult r = runTool("info --json " + shellWord(path));
        ASSERT_EQ(r.status, 0) << c.name << "\n" << r.err;
        const Json info = Json::parse(r.out); // one object, and nothing after it
        ASSERT_TRUE(info.is_object()) << c.name;
        const ModelPtr model(glmReadOBJ(path.c_str()));
        ASSERT_NE(model, nullptr);
        SCOPED_TRACE(c.name);
        expectDescribes(info, *model, path);
    }
}

TEST(ToolInfoJson, StandardInputIsTheFileDash)
{
    TempDir dir;
    const std::string path = dir.write("m.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\ng one\nf 1 2 3\n");
    // The shell opens the file, so the tool sees only its bytes and the dash, never the path.
    const ChildResult r = runTool("info --json - < " + shellWord(path));
    ASSERT_EQ(r.status, 0) << r.err;
    // Read by path for comparison; the content is the same, and only the reported name differs.
    const ModelPtr model(glmReadOBJ(path.c_str()));
    expectDescribes(Json::parse(r.out), *model, "-");
}

// Names are bytes from the file: the JSON stays valid whatever they hold,
// and values beyond float range come out as null.
TEST(ToolInfoJson, StaysValidForNamesAndNumbersOfAnyKind)
{
    TempDir dir;
    // 1e39 overflows float, and the group name mixes valid UTF-8, a lone 0xff byte, control
    // characters, a quote and a backslash.
    const std::string path = dir.write("odd.obj", "v 1e39 0 0\nv 0 1 0\nv 0 0 1\n"
                                                  "g caf\xc3\xa9 \xff\x01\x1b\"\\\nf 1 2 3\n");
    const ChildResult r = runTool("info --json " + shellWord(path));
    ASSERT_EQ(r.status, 0) << r.err;
    // Already a check in itself: the parser throws on invalid UTF-8 and on unescaped control
    // characters.
    const Json info = Json::parse(r.out);
    // The blank after g stays in the name, the valid two-byte character is untouched, and 0xff
    // becomes U+FFFD, the bytes ef bf bd.
    EXPECT_EQ(info["groups"][1]["name"], " caf\xc3\xa9 \xef\xbf\xbd\x01\x1b\"\\");
    EXPECT_TRUE(info["bounds"]["max"][0].is_null());
    // The overflow in x must not spread: the y values 0, 1 and 0 still give 1.
    EXPECT_EQ(info["bounds"]["max"][1], 1.0);
    // Looks at the raw text, because after parsing the escape can no longer be told from the byte
    // it stands for.
    EXPECT_NE(r.out.find("\\u001b"), std::string::npos);
}

} // namespace
