// The form that reads back as it was read (WRITE_AS_READ): a model read,
// written and read again is the model first read, byte for byte in its
// names and bit for bit in its numbers, and writing it again changes no
// byte; tinyobjloader reads the same faces, colours and materials.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <tiny_obj_loader.h>

#include "glm/glm.h"
#include "support/files.h"
#include "support/hand_model.h"
#include "support/model_checks.h"
#include "support/models.h"

namespace {

constexpr unsigned int kAsRead = DRAW_SMOOTH | DRAW_TEXTURE | DRAW_MATERIAL | WRITE_AS_READ;

void ignoreWarning(const char*, void*) {}

// Mode warnings (no normals to write, say) and failed lookups go unprinted.
struct QuietWarnings {
    QuietWarnings() { glmSetWarningHandler(ignoreWarning, nullptr); }
    ~QuietWarnings() { glmSetWarningHandler(nullptr, nullptr); }
    QuietWarnings(const QuietWarnings&) = delete;
    QuietWarnings& operator=(const QuietWarnings&) = delete;
};

struct Source {
    const char* name;
    std::string obj;
    std::string mtl;  // as "in.mtl", which obj names; empty: none
};

// Groups named with and without blanks, entered again, empty, unnamed,
// created before their first face; usemtl before any g line.
const Source kGroups = {
    "groups",
    "mtllib in.mtl\n"
    "v 0.1234567 0 0\nv 1 0 0\nv 0 1 0\nvn 0 0 1\nvt 0.5 0.5\n"
    "usemtl red\nf 1 2 3\n"
    "g top\n"
    "g Teapot001\nusemtl blue\nf 1/1/1 2/1/1 3/1/1\n"
    "g  two  blanks \n"
    "g top\nf 3 2 1\n"
    "g\nf 1 3 2\n"
    "g\ttabbed\nusemtl red\n"
    "g default\nusemtl default\nf 2 3 1\n"
    "g top\nf 1 2 3\nusemtl unknown\nf 3 1 2\n",
    "newmtl red\nKd 1 0 0\nnewmtl blue\nKd 0 0 1\n",
};

// Material 0 set by the lines before the first newmtl, and used.
const Source kMaterialZero = {
    "material 0 set by its library",
    "mtllib in.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\ng a\nusemtl shiny\nf 1 2 3\ng b\nusemtl default\nf 3 2 1\n",
    "Kd 1 0 0\nKs -0 0 0\nNs 10\nd 0.5\nmap_Kd base.ppm\nnewmtl shiny\nNs 1000\n",  // -0: no start value
};

// Every key the library keeps, and options to read past.
const Source kEveryKey = {
    "every material key",
    "mtllib in.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\ng a\nusemtl all\nf 1 2 3\ng b\nusemtl blender\nf 1 2 3\n",
    "newmtl all\nKa 0.1 0.2 0.3\nKd 0.4 0.5 0.6\nKs 0.7 0.8 0.9\nKe 1 0.5 0.25\nNs 96\nNi 1.5\n"
    "Tr 0.3\nd 0.25\nillum 7\nmap_Kd -s 1 1 1 -o 0 0 0 -blendu on -mm 0 1 my wood.ppm\n"
    "map_Ks -bm 0.5 spot.ppm\nmap_Ke glow.ppm\nmap_d -imfchan m mask.ppm\nbump -bm 2 -clamp on bump.ppm\n"
    "newmtl blender\nNs 250.000000\nKa 1.000000 1.000000 1.000000\nKd 0.800000 0.800000 0.800000\n"
    "Ks 0.500000 0.500000 0.500000\nKe 0.000000 0.000000 0.000000\nNi 1.450000\nd 1.000000\nillum 2\n"
    "norm normal.png\n"
    "newmtl transparent\nTr 0.3\n"
    "newmtl odd\nNs 1e999\nd nan\nNi -0\n",
};

// Numbers that "%f" would change.
const Source kNumbers = {
    "numbers",
    "v 1e-7 0.1234567 123456.79\nv -0 1e-30 3.4e38\nv 0.33333334 1e10 -2.5e-41\n"
    "vn 0.1 0.2 0.3\nvt 0.70710677 0.000001\nf 1/1/1 2/1/1 3/1/1\n",
    "",
};

const Source kLineEnds = {
    "CR LF and lone CR",
    "mtllib in.mtl\r\nv 0 0 0\r\nv 1 0 0\rv 0 1 0\r\ng a b \r\nusemtl m\r\nf 1 2 3\r\ng\r\nf 3 2 1",
    "newmtl m\r\nKd 0.5 0.5 0.5\r\nmap_Kd a b.ppm \r\n",
};

const Source kPlain = {"one group, no library", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\nf 3 2 1\n", ""};

// A model of many groups entered in random order, some never given a face,
// with materials chosen at random.
Source generated()
{
    std::mt19937 random(2027);
    std::string obj = "mtllib in.mtl\n";
    for (int i = 0; i < 30; ++i) obj += "v " + std::to_string(random() % 1000 / 7.0) + " " + std::to_string(i) + " 0.5\n";
    obj += "vt 0.25 0.75\nvn 0 1 0\n";
    std::string mtl;
    for (int i = 0; i < 6; ++i) mtl += "newmtl m" + std::to_string(i) + "\nKd 0." + std::to_string(i) + " 0.5 1\n";
    for (int line = 0; line < 300; ++line) {
        switch (random() % 4) {
        case 0: obj += "g " + std::string(random() % 2 ? "part" : "Part ") + std::to_string(random() % 25) + "\n"; break;
        case 1: obj += "usemtl m" + std::to_string(random() % 7) + "\n"; break;
        default: {
            const auto corner = [&] { return std::to_string(1 + random() % 30) + "/1/1"; };
            obj += "f " + corner() + " " + corner() + " " + corner() + " " + corner() + "\n";
        }
        }
    }
    return {"generated", obj, mtl};
}

Source dolphin()
{
    return {"the dolphin", readFile(VELMORA_ASSETS_DIR "/dolphins.obj"), readFile(VELMORA_ASSETS_DIR "/dolphins.mtl")};
}

// Writes model as-read to dir/name/model.obj, which it returns.
std::string writeAsRead(const TempDir& dir, GlmModel* model, const std::string& name)
{
    const std::string path = dir.write(name + "/model.obj", "");
    glmWriteOBJ(model, path.c_str(), kAsRead);
    return path;
}

// Writes first as read into one/, reads that back, which must equal first,
// and writes it again into two/, which must hold the same bytes.
void expectWrittenAgainAlike(const TempDir& dir, GlmModel* first, std::string& one, std::string& two)
{
    one = writeAsRead(dir, first, "one");
    HandModel second(glmReadOBJ(one.c_str()));
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(describeModel(second.get()), describeModel(first));
    two = writeAsRead(dir, second.get(), "two");
    EXPECT_EQ(readFile(two), readFile(one));
}

// What tinyobjloader reads from a written file: the same vertices, colours
// and faces in model order, each face with the material of its group
// (material 0, whose lines stand before any newmtl, is none to it), and
// the materials' keys.
void expectTinyobjReads(const std::string& path, const GlmModel* model)
{
    tinyobj::ObjReader reader;
    ASSERT_TRUE(reader.ParseFromFile(path)) << reader.Error();
    const tinyobj::attrib_t& attrib = reader.GetAttrib();
    ASSERT_EQ(attrib.vertices.size(), size_t{3} * model->nverts);
    for (size_t i = 0; i < attrib.vertices.size(); ++i) {
        const float want = model->vertices[3 + i];
        if (std::isfinite(want)) {
            EXPECT_NEAR(attrib.vertices[i], want, 1e-6 * std::fabs(want) + 1e-37) << "vertex " << i / 3 + 1;
        }
    }
    if (model->colors) {
        ASSERT_EQ(attrib.colors.size(), size_t{3} * model->nverts);
        for (size_t i = 0; i < attrib.colors.size(); ++i) EXPECT_FLOAT_EQ(attrib.colors[i], model->colors[3 + i]);
    }

    std::vector<std::string> owner(model->ntris, "");
    for (const GlmGroup* group = model->grps; group; group = group->next) {
        for (unsigned int i = 0; i < group->ntris; ++i)
            owner[group->tris[i]] = group->material > 0 ? model->mtls[group->material].name : "";
    }
    std::vector<unsigned int> corners;
    std::vector<std::string> materials;
    for (const tinyobj::shape_t& shape : reader.GetShapes()) {
        for (const tinyobj::index_t& index : shape.mesh.indices) corners.push_back(static_cast<unsigned int>(index.vertex_index + 1));
        for (int id : shape.mesh.material_ids)
            materials.push_back(id >= 0 ? reader.GetMaterials()[static_cast<size_t>(id)].name : "");
    }
    ASSERT_EQ(corners.size(), size_t{3} * model->ntris);
    for (unsigned int t = 0; t < model->ntris; ++t) {
        for (int k = 0; k < 3; ++k) EXPECT_EQ(corners[3 * t + k], model->tris[t].vi[k]) << "triangle " << t;
    }
    EXPECT_EQ(materials, owner);

    ASSERT_EQ(reader.GetMaterials().size(), model->nmtls > 0 ? model->nmtls - 1 : 0);
    for (unsigned int i = 1; i < model->nmtls; ++i) {
        const GlmMaterial& ours = model->mtls[i];
        const tinyobj::material_t& theirs = reader.GetMaterials()[i - 1];
        SCOPED_TRACE(ours.name);
        EXPECT_EQ(theirs.name, ours.name);
        for (int c = 0; c < 3; ++c) {
            EXPECT_FLOAT_EQ(theirs.diffuse[c], ours.diffuse[c]);
            EXPECT_FLOAT_EQ(theirs.ambient[c], ours.ambient[c]);
            if (ours.given & GLM_MTL_KE) {
                EXPECT_FLOAT_EQ(theirs.emission[c], ours.emissive[c]);
            }
        }
        if (std::isfinite(ours.shininess)) {
            EXPECT_NEAR(theirs.shininess, ours.shininess / 128 * 1000, 1e-3);
        }
        if ((ours.given & (GLM_MTL_D | GLM_MTL_TR)) && !std::isnan(ours.opacity)) {
            EXPECT_FLOAT_EQ(theirs.dissolve, ours.opacity);
        }
        if (ours.given & GLM_MTL_NI) {
            EXPECT_FLOAT_EQ(theirs.ior, ours.ior);
        }
        if (ours.given & GLM_MTL_ILLUM) {
            EXPECT_EQ(theirs.illum, ours.illum);
        }
        // tinyobjloader drops the blanks that end a line.
        const auto file = [](const GlmTextureMap& map) {
            std::string name = map.file ? map.file : "";
            return name.erase(name.find_last_not_of(" \t") + 1);
        };
        EXPECT_EQ(theirs.diffuse_texname, file(ours.mapDiffuse));
        EXPECT_EQ(theirs.specular_texname, file(ours.mapSpecular));
        EXPECT_EQ(theirs.emissive_texname, file(ours.mapEmissive));
        EXPECT_EQ(theirs.alpha_texname, file(ours.mapOpacity));
        EXPECT_EQ(theirs.bump_texname, file(ours.mapBump));
        if (ours.mapBump.bumpScaleGiven) {
            EXPECT_FLOAT_EQ(theirs.bump_texopt.bump_multiplier, ours.mapBump.bumpScale);
        }
    }
}

TEST(WriteAsRead, ObjToObjToObjChangesNothing)
{
    QuietWarnings quiet;
    for (const Source& source : {kGroups, kMaterialZero, kEveryKey, kNumbers, kLineEnds, kPlain, generated(), dolphin()}) {
        SCOPED_TRACE(source.name);
        ASSERT_FALSE(source.obj.empty());
        TempDir dir;
        if (!source.mtl.empty()) dir.write(source.obj.find("dolphins.mtl") != std::string::npos ? "dolphins.mtl" : "in.mtl", source.mtl);
        HandModel first(glmReadOBJ(dir.write("in.obj", source.obj).c_str()));
        ASSERT_NE(first, nullptr);
        const std::string model = describeModel(first.get());

        const std::string one = writeAsRead(dir, first.get(), "one");
        HandModel second(glmReadOBJ(one.c_str()));
        ASSERT_NE(second, nullptr);
        expectSoundModel(second.get());
        EXPECT_EQ(describeModel(second.get()), model);
        EXPECT_EQ(groupNames(*second), groupNames(*first));

        const std::string two = writeAsRead(dir, second.get(), "two");
        HandModel third(glmReadOBJ(two.c_str()));
        ASSERT_NE(third, nullptr);
        EXPECT_EQ(describeModel(third.get()), model);
        const std::string three = writeAsRead(dir, third.get(), "three");
        EXPECT_EQ(readFile(two), readFile(one));
        EXPECT_EQ(readFile(three), readFile(two));
        if (first->mtllib) {
            const std::string library = std::string("/") + first->mtllib;
            EXPECT_EQ(readFile(dir.path("two") + library), readFile(dir.path("one") + library));
            EXPECT_EQ(readFile(dir.path("three") + library), readFile(dir.path("two") + library));
        }
        expectTinyobjReads(one, first.get());
    }
}

// Colours, objects and a hand-built model's odd shapes: a group name without
// the reader's blank (it reads back with one), "default" made after other
// groups, a triangle in no group, an empty group between full ones.
HandModel makeFaithful()
{
    HandModel model(makeModel({{0, 0, 0}, {1, 0, 0}, {0, 1.5f, 0}}, {{1, 2, 3}, {3, 2, 1}, {1, 3, 2}, {2, 3, 1}, {2, 1, 3}}, false));
    model->colors = oneBased<3>({{1, 0, 0}, {0, 1, 0}, {0.5f, 0.25f, 1}});
    model->mtllib = strdup("hand.mtl");
    addMaterial(model.get(), "default", {0.2f, 0.2f, 0.2f}, {1, 0, 0}, {0, 0, 0}, 65);
    addMaterial(model.get(), "shiny", {0.2f, 0.2f, 0.2f}, {0.8f, 0.8f, 0.8f}, {0, 0, 0}, 64);
    GlmMaterial& shiny = model->mtls[1];
    shiny.opacity = 1;
    shiny.given = GLM_MTL_D;
    shiny.mapDiffuse.file = strdup("a b.ppm");
    addGroup(model.get(), " side", {1, 3}, 1);
    addGroup(model.get(), "empty", {}, 1);
    addGroup(model.get(), "default", {0}, 0);
    addGroup(model.get(), "Teapot001", {2, 7}, 0);  // 7: beyond the triangles, left out
    model->nobjects = 2;
    model->objects = static_cast<GlmObject*>(std::calloc(2, sizeof(GlmObject)));
    const char* names[2] = {"body", "lid"};
    const GlmObjectRun runs[2] = {{0, 2}, {2, 3}};
    for (int o = 0; o < 2; ++o) {
        model->objects[o].name = strdup(names[o]);
        model->objects[o].nruns = 1;
        model->objects[o].runs = static_cast<GlmObjectRun*>(std::malloc(sizeof(GlmObjectRun)));
        model->objects[o].runs[0] = runs[o];
    }
    return model;
}

const char* const kFaithfulObj =
    "#  \n#  Wavefront OBJ generated by the Velmora model library\n#  \n#  Velmora model library\n"
    "#  The Velmora project\n#  no e-mail address\n#  no web address\n#  \n"
    "\nmtllib hand.mtl\n\n"
    "\n# 3 vertices\nv 0 0 0 1 0 0\nv 1 0 0 0 1 0\nv 0 1.5 0 0.5 0.25 1\n"
    "\n# 4 groups\n# 5 faces (triangles)\n\n"
    "\no body\nf 1 2 3\n"
    "\ng side\nusemtl shiny\nf 3 2 1\n"
    "\no lid\n"
    "\ng empty\nusemtl shiny\n"
    "\ng Teapot001\nusemtl default\nf 1 3 2\n"
    "\ng side\nusemtl shiny\nf 2 3 1\n";

const char* const kFaithfulMtl =
    "#  \n#  Wavefront MTL generated by the Velmora model library\n#  \n#  Velmora model library\n"
    "#  The Velmora project\n#  no e-mail address\n#  no web address\n#  \n\n"
    "Kd 1 0 0\n\n"
    "newmtl shiny\nKa 0.2 0.2 0.2\nKd 0.8 0.8 0.8\nKs 0 0 0\nNs 500\nd 1\nmap_Kd a b.ppm\n\n";

TEST(WriteAsRead, WritesColoursObjectsAndGroupsAtTheirPlaces)
{
    TempDir dir;
    HandModel model = makeFaithful();
    const std::string path = dir.write("out/hand.obj", "");
    glmWriteOBJ(model.get(), path.c_str(), DRAW_MATERIAL | WRITE_AS_READ);
    EXPECT_EQ(readFile(path), kFaithfulObj);
    EXPECT_EQ(readFile(dir.path("out/hand.mtl")), kFaithfulMtl);

    // Read back: the groups in their order of creation, "default" the
    // reader's own; the name without a blank gains one.
    HandModel back(glmReadOBJ(path.c_str()));
    ASSERT_NE(back, nullptr);
    expectSoundModel(back.get());
    EXPECT_EQ(groupNames(*back), (std::vector<std::string>{" Teapot001", " empty", " side", "default"}));
    EXPECT_EQ(describeModel(back.get()).find("newmtl \"default\" Kd 1 0 0"), describeModel(back.get()).find("newmtl"));
    ASSERT_EQ(back->nmtls, 2u);
    EXPECT_EQ(back->mtls[1].given, unsigned(GLM_MTL_D));
    EXPECT_STREQ(back->mtls[1].mapDiffuse.file, "a b.ppm");
    const GlmGroup* side = glmLookupGroup(back.get(), " side");
    ASSERT_NE(side, nullptr);
    EXPECT_EQ(std::vector<unsigned int>(side->tris, side->tris + side->ntris), (std::vector<unsigned int>{1, 3}));
    EXPECT_EQ(side->material, 1u);
    EXPECT_EQ(back->ntris, 4u);  // the triangle in no group has no face line
}

// Without the flag nothing of the faithful form shows: colours, objects and
// the material keys beyond Ka, Kd, Ks and Ns leave the text as it was.
TEST(WriteAsRead, WithoutTheFlagTheTextIsAsBefore)
{
    QuietWarnings quiet;
    TempDir dir;
    for (unsigned int mode : {0u, unsigned(DRAW_MATERIAL), unsigned(DRAW_MATERIAL | DRAW_TEXTURE)}) {
        SCOPED_TRACE(mode);
        HandModel full = makeFaithful();
        full->mtls[1].given |= GLM_MTL_KE | GLM_MTL_NI | GLM_MTL_ILLUM | GLM_MTL_TR;
        full->mtls[1].mapBump.file = strdup("bump.ppm");
        full->mtls[1].mapBump.bumpScaleGiven = 1;
        HandModel bare = makeFaithful();
        std::free(bare->colors);
        bare->colors = nullptr;
        for (unsigned int o = 0; o < bare->nobjects; ++o) {
            std::free(bare->objects[o].name);
            std::free(bare->objects[o].runs);
        }
        std::free(bare->objects);
        bare->objects = nullptr;
        bare->nobjects = 0;
        std::free(bare->mtls[1].mapDiffuse.file);
        bare->mtls[1].mapDiffuse.file = nullptr;
        bare->mtls[1].given = 0;
        const std::string a = dir.write("full/hand.obj", "");
        const std::string b = dir.write("bare/hand.obj", "");
        glmWriteOBJ(full.get(), a.c_str(), mode);
        glmWriteOBJ(bare.get(), b.c_str(), mode);
        EXPECT_EQ(readFile(a), readFile(b));
        EXPECT_EQ(readFile(a).find("0 1 0\n"), std::string::npos);  // no colour on a v line
        EXPECT_EQ(readFile(dir.path("full/hand.mtl")), readFile(dir.path("bare/hand.mtl")));
    }
}

// Each kept line of a library, read, written as read and read back: the
// written line, and the same material.
TEST(WriteAsRead, EveryKeptMaterialKeyIsWrittenBack)
{
    struct Case {
        const char* line;
        const char* written;  // the keys after Ka, Kd, Ks and Ns
    };
    const Case cases[] = {
        {"d 1", "d 1\n"},
        {"d -halo 0.5", "d 0.5\n"},
        {"Tr 0.3", "Tr 0.3\n"},
        {"Tr 0.3\nd 0.25", "d 0.25\nTr 0.75\n"},
        {"Ni 1.45", "Ni 1.45\n"},
        {"illum 2", "illum 2\n"},
        {"Ke 0.1 0.2 0.3", "Ke 0.1 0.2 0.3\n"},
        {"Ke 0 0 0", "Ke 0 0 0\n"},
        {"map_Kd -s 1 1 1 -o 0 0 0 -mm 0 1 -cc on my file.ppm", "map_Kd my file.ppm\n"},
        {"map_Ks -bm 0.5 -texres 64 s.ppm", "map_Ks -bm 0.5 s.ppm\n"},
        {"map_Ke -type sphere e.ppm", "map_Ke e.ppm\n"},
        {"map_d -imfchan l -boost 2 d.ppm", "map_d d.ppm\n"},
        {"map_Bump -bm 0.3 b.ppm", "map_Bump -bm 0.3 b.ppm\n"},
        {"bump b.ppm", "map_Bump b.ppm\n"},
        {"norm -bm 1 -blendu off -blendv on n.ppm", "map_Bump -bm 1 n.ppm\n"},
        {"Km 1\nTf 1 1 1\nmap_Ka a.ppm", ""},  // not kept: not written
    };
    QuietWarnings quiet;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        TempDir dir;
        dir.write("in.mtl", std::string("newmtl m\n") + c.line + "\n");
        HandModel first(glmReadOBJ(dir.write("in.obj", "mtllib in.mtl\nusemtl m\n").c_str()));
        ASSERT_NE(first, nullptr);
        const std::string one = writeAsRead(dir, first.get(), "one");
        const std::string library = readFile(dir.path("one/in.mtl"));
        const std::string keys = "newmtl m\nKa 0.2 0.2 0.2\nKd 0.8 0.8 0.8\nKs 0 0 0\nNs 507.8125\n";
        EXPECT_NE(library.find(keys + c.written + "\n"), std::string::npos) << library;
        HandModel back(glmReadOBJ(one.c_str()));
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(describeModel(back.get()), describeModel(first.get()));
    }
}

// Objects in every arrangement the reader keeps, and colours mixed with
// white, go OBJ to OBJ to OBJ: the second and third files the same, the
// models the first read's, and tinyobjloader reads them as well.
TEST(WriteAsRead, ObjectsInEveryArrangementComeBack)
{
    const std::string vertices = "v 0 0 0 0.25 0.5 1\nv 1 0 0\nv 0 1 0 0 0 0\nv 1 1 0 1 1 1\n";
    const char* const bodies[] = {
        "o A\no B\nf 1 2 3\no A\nf 1 2 4\n",
        "o A\nf 1 2 3\no B\no A\nf 1 2 4\n",
        "o A\nf 1 2 3\no B\nf 2 3 4\no A\nf 1 2 3\no B\no A\nf 1 3 4\n",
        "f 1 2 3\no A\ng side\nf 2 3 4\ng top\nf 1 2 3\no B\ng side\nf 1 3 4\no\nf 4 3 2\no C\n",
        "o A\no B\no A\nf 1 2 3\n",
    };
    QuietWarnings quiet;
    for (const char* body : bodies) {
        SCOPED_TRACE(body);
        TempDir dir;
        HandModel first(glmReadOBJ(dir.write("in.obj", vertices + body).c_str()));
        ASSERT_NE(first, nullptr);
        std::string one, two;
        expectWrittenAgainAlike(dir, first.get(), one, two);
        if (testing::Test::HasFatalFailure()) return;
        HandModel third(glmReadOBJ(two.c_str()));
        ASSERT_NE(third, nullptr);
        EXPECT_EQ(describeModel(third.get()), describeModel(first.get()));
        expectTinyobjReads(one, first.get());
    }
}

// A file with o lines and no g
// lines keeps its objects, colours come through, and the faithful form
// writes both back.
TEST(WriteAsRead, ColoursAndObjectsOfAFileComeBack)
{
    QuietWarnings quiet;
    TempDir dir;
    const std::string obj =
        "v 0 0 0 1 0 0\nv 1 0 0 0 1 0\nv 0 1 0\nv 1 1 0 0.5 0.5 0.5\n"
        "o Cube\nf 1 2 3\nf 2 4 3\no  Light \no Camera\nf 1 2 4\no Cube\nf 4 3 1\n";
    HandModel first(glmReadOBJ(dir.write("in.obj", obj).c_str()));
    ASSERT_NE(first, nullptr);
    expectSoundModel(first.get());
    ASSERT_NE(first->colors, nullptr);
    EXPECT_EQ(elementOf(first->colors, 2), (Vec3{0, 1, 0}));
    EXPECT_EQ(elementOf(first->colors, 3), (Vec3{1, 1, 1}));  // a v line without a colour: white
    ASSERT_EQ(first->nobjects, 3u);
    EXPECT_STREQ(first->objects[0].name, "Cube");
    EXPECT_STREQ(first->objects[1].name, "Light");
    EXPECT_STREQ(first->objects[2].name, "Camera");
    ASSERT_EQ(first->objects[0].nruns, 2u);
    EXPECT_EQ(first->objects[0].runs[0].first, 0u);
    EXPECT_EQ(first->objects[0].runs[0].count, 2u);
    EXPECT_EQ(first->objects[0].runs[1].first, 3u);
    EXPECT_EQ(first->objects[0].runs[1].count, 1u);
    ASSERT_EQ(first->objects[1].nruns, 1u);
    EXPECT_EQ(first->objects[1].runs[0].count, 0u);  // an o line with no face after it
    EXPECT_EQ(first->objects[1].runs[0].first, 2u);

    std::string one, two;
    expectWrittenAgainAlike(dir, first.get(), one, two);
    if (testing::Test::HasFatalFailure()) return;
    expectTinyobjReads(one, first.get());

    HandModel plain(glmReadOBJ(dir.write("plain.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n").c_str()));
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->colors, nullptr);
    EXPECT_EQ(plain->objects, nullptr);
    EXPECT_EQ(plain->nobjects, 0u);
}

} // namespace
