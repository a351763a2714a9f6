// The MTL reader and the directory of a path.
#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "glm/glm.h"
#include "support/child.h"
#include "support/files.h"
#include "support/models.h"

namespace {

// Copies the four floats into a vector, which compares by value and is printed whole when a test
// fails. The pointer must have four floats behind it.
std::vector<float> colour(const float* c) { return {c[0], c[1], c[2], c[3]}; }

// The values of a material that no line has set. The tests also use them to show that a line left
// a colour alone.
const std::vector<float> kDiffuse = {0.8f, 0.8f, 0.8f, 1.0f};
const std::vector<float> kAmbient = {0.2f, 0.2f, 0.2f, 1.0f};
const std::vector<float> kSpecular = {0.0f, 0.0f, 0.0f, 1.0f};

// Reads the library text through an OBJ file that names it.
ModelPtr readLibrary(const TempDir& dir, const std::string& library)
{
    // The library has to be in place before the OBJ text is read, since the mtllib line opens it
    // during that read. The model gets materials but no geometry.
    dir.write("lib.mtl", library);
    return readObj(dir, "mtllib lib.mtl\n");
}

TEST(DirectoryOf, KeepsEverythingUpToTheLastSlash)
{
    // The slash is kept so that a file name can be appended directly, and a path without one gives
    // an empty string instead of null. A backslash is an ordinary character: "a/b\c.obj" is cut
    // after "a/".
    struct Case { const char* path; const char* directory; };
    const Case cases[] = {
        {"models/a.obj", "models/"}, {"/abs/dir/a.obj", "/abs/dir/"}, {"a.obj", ""},
        {"models/", "models/"}, {"/", "/"}, {"", ""}, {"models\\a.obj", ""}, {"a/b\\c.obj", "a/"},
    };
    for (const Case& c : cases) {
        char* directory = glmDirectoryOf(c.path);
        ASSERT_NE(directory, nullptr);
        EXPECT_STREQ(directory, c.directory) << c.path;
        std::free(directory);  // the caller's, from malloc
    }
}

TEST(MtlReader, EveryMaterialStartsWithTheDefaults)
{
    TempDir dir;
    ModelPtr model = readLibrary(dir, "# nothing set\nnewmtl plain\n");
    ASSERT_NE(model, nullptr);
    // Index 0 belongs to the "default" that the reader adds, so the first newmtl of a library is
    // material 1. The loop holds both to the same starting values.
    ASSERT_EQ(model->nmtls, 2u);
    EXPECT_STREQ(model->mtls[0].name, "default");
    EXPECT_STREQ(model->mtls[1].name, "plain");
    for (unsigned int i = 0; i < 2; i++) {
        EXPECT_EQ(colour(model->mtls[i].diffuse), kDiffuse);
        EXPECT_EQ(colour(model->mtls[i].ambient), kAmbient);
        EXPECT_EQ(colour(model->mtls[i].specular), kSpecular);
        EXPECT_EQ(model->mtls[i].shininess, 65.0f);
    }
}

TEST(MtlReader, ColoursAndShininessGoToTheCurrentMaterial)
{
    TempDir dir;
    ModelPtr model = readLibrary(dir,
        "Kd 0.1 0.2 0.3\n"                              // before any newmtl: material 0
        "newmtl shiny\nKa 0.11 0.12 0.13\nKd 0.21 0.22 0.23 0.99\nKs 0.31 0.32 0.33\nNs 500\n"
        "newmtl dull\nNs 96\nNi 1.5\nKe 1 1 1\nd 0.5\nTr 0.5\nillum 2\nmap_Kd dull.ppm\nKm 1\nTf 1 1 1\n");
    ASSERT_NE(model, nullptr);
    ASSERT_EQ(model->nmtls, 3u);
    const GlmMaterial* m = model->mtls;
    // A colour line gives three numbers, and the fourth component stays 1.
    EXPECT_EQ(colour(m[0].diffuse), (std::vector<float>{0.1f, 0.2f, 0.3f, 1.0f}));
    // The material before the first newmtl got a colour here but no Ns line, so its shininess is
    // still the starting 65.
    EXPECT_EQ(m[0].shininess, 65.0f);
    EXPECT_EQ(colour(m[1].ambient), (std::vector<float>{0.11f, 0.12f, 0.13f, 1.0f}));
    EXPECT_EQ(colour(m[1].diffuse), (std::vector<float>{0.21f, 0.22f, 0.23f, 1.0f}));  // the fourth number is ignored
    EXPECT_EQ(colour(m[1].specular), (std::vector<float>{0.31f, 0.32f, 0.33f, 1.0f}));
    // Ns runs from 0 to 1000 in the file and is scaled to 128: 500 / 1000 * 128 = 64.
    EXPECT_FLOAT_EQ(m[1].shininess, 64.0f);
    // "d 0.5" and "Tr 0.5" do not touch the alpha of the colours, because opacity has a field of
    // its own.
    EXPECT_EQ(colour(m[2].diffuse), kDiffuse);
    EXPECT_EQ(colour(m[2].ambient), kAmbient);
    EXPECT_EQ(colour(m[2].specular), kSpecular);
    EXPECT_FLOAT_EQ(m[2].shininess, 12.288f);  // Ns 96; Ni is the optical density, no shininess
}

TEST(MtlReader, ShininessScalesOntoOpenGLsRange)
{
    struct Case { const char* line; float shininess; };
    // An Ns line whose number is absent or does not read scales the 65 already there, 65 / 1000 *
    // 128 = 8.32, whereas without any Ns line the 65 stays unscaled. There is no clamping, so -5
    // gives -0.64. "N" and "Nsx" are other words and change nothing.
    const Case cases[] = {
        {"Ns 1000", 128.0f}, {"Ns 500", 64.0f}, {"Ns 0", 0.0f}, {"Ns", 65.0f / 1000 * 128},
        {"Ns x", 65.0f / 1000 * 128}, {"Ns -5", -0.64f}, {"Ni 1.5", 65.0f}, {"N", 65.0f}, {"Nsx 5", 65.0f},
        {"Ns 250\nNi 1.45", 32.0f},  // as Blender writes every material
    };
    for (const Case& c : cases) {
        TempDir dir;
        ModelPtr model = readLibrary(dir, std::string("newmtl m\n") + c.line + "\n");
        ASSERT_NE(model, nullptr) << c.line;
        // The scaled values come out of float arithmetic, hence the comparison with a tolerance of
        // a few units in the last place.
        EXPECT_FLOAT_EQ(model->mtls[1].shininess, c.shininess) << c.line;
    }
}

// What a material keeps beyond the colours and the shininess, as one line
// (or a few) of its library set it.
struct Kept {
    // The bits of the statements that were read. They tell a value written in the file from the
    // same value as a default: "d 1" sets its bit although the opacity is 1 either way.
    unsigned int given = 0;
    float opacity = 1, ior = 1;
    int illum = 0;
    std::vector<float> emissive = {0, 0, 0, 1};
    // Null means that the case sets no map at all; an empty string is a map line that names no
    // file.
    const char* map = nullptr;  // the file of the one map the case sets
    float bumpScale = 1;
    // Tells "-bm 1" from no -bm option, which leave the same scale.
    int bumpScaleGiven = 0;
};

TEST(MtlReader, KeepsOpacityOpticalDensityLightingEmissionAndMaps)
{
    struct Case {
        const char* lines;
        Kept kept;
        // A pointer to the member that the case fills. Most cases use the diffuse map and leave
        // this out; the others name theirs.
        GlmTextureMap GlmMaterial::*map = &GlmMaterial::mapDiffuse;
    };
    // Tr is the opposite of opacity, so 0.25 gives 1 - 0.25 = 0.75. An illum number too large for
    // an int stops at its limit, and missing colour numbers of Ke become 0. A later map line
    // replaces the earlier one whole: after "map_Bump -bm 2", a plain "map_Bump n.ppm" has scale 1
    // again, and not as a given one.
    const Case cases[] = {
        {"d 0.25", {GLM_MTL_D, 0.25f}},
        {"d 1", {GLM_MTL_D, 1}},  // explicit, and so written back
        {"d -halo 0.5", {GLM_MTL_D, 0.5f}},
        {"Tr 0.25", {GLM_MTL_TR, 0.75f}},
        {"d 0.5\nTr 0.25", {GLM_MTL_D | GLM_MTL_TR, 0.5f}},  // d wins, before Tr or after it
        {"Tr 0.25\nd 0.5", {GLM_MTL_D | GLM_MTL_TR, 0.5f}},
        {"d x", {}},                                         // a number that does not read gives nothing
        {"Ni 1.45", {GLM_MTL_NI, 1, 1.45f}},
        {"illum 7", {GLM_MTL_ILLUM, 1, 1, 7}},
        {"illum -99999999999", {GLM_MTL_ILLUM, 1, 1, INT_MIN}},
        {"illum two", {}},
        {"Ke 1 0.5 0.25", {GLM_MTL_KE, 1, 1, 0, {1, 0.5f, 0.25f, 1}}},
        {"Ke 2", {GLM_MTL_KE, 1, 1, 0, {2, 0, 0, 1}}},
        {"map_Kd wood.ppm", {0, 1, 1, 0, {0, 0, 0, 1}, "wood.ppm"}},
        {"map_Kd my wood  grain.ppm  ", {0, 1, 1, 0, {0, 0, 0, 1}, "my wood  grain.ppm  "}},
        {"map_Kd\t-s 1 2 3 -o 0.5 -blendu on -blendv off -cc on -clamp on -texres 512 -mm 0 1 -boost 2"
         " -imfchan r -type sphere -t 1 x.ppm",
         {0, 1, 1, 0, {0, 0, 0, 1}, "x.ppm"}},
        {"map_Kd -o 1 2 3 4.ppm", {0, 1, 1, 0, {0, 0, 0, 1}, "4.ppm"}},  // -o takes three numbers at most
        {"map_Kd -s 2 -x.ppm", {0, 1, 1, 0, {0, 0, 0, 1}, "-x.ppm"}},    // no option: the file
        {"map_Kd", {0, 1, 1, 0, {0, 0, 0, 1}, ""}},
        {"map_Kd first.ppm\nmap_Kd -bm 2 second.ppm", {0, 1, 1, 0, {0, 0, 0, 1}, "second.ppm", 2, 1}},
        {"map_Ks -bm 0.5 spot.ppm", {0, 1, 1, 0, {0, 0, 0, 1}, "spot.ppm", 0.5f, 1}, &GlmMaterial::mapSpecular},
        {"map_Ke glow.ppm", {0, 1, 1, 0, {0, 0, 0, 1}, "glow.ppm"}, &GlmMaterial::mapEmissive},
        {"map_d mask.ppm", {0, 1, 1, 0, {0, 0, 0, 1}, "mask.ppm"}, &GlmMaterial::mapOpacity},
        {"map_Bump -bm 0.3 n.ppm", {0, 1, 1, 0, {0, 0, 0, 1}, "n.ppm", 0.3f, 1}, &GlmMaterial::mapBump},
        {"map_bump n.ppm", {0, 1, 1, 0, {0, 0, 0, 1}, "n.ppm"}, &GlmMaterial::mapBump},
        {"bump -bm x n.ppm", {0, 1, 1, 0, {0, 0, 0, 1}, "n.ppm"}, &GlmMaterial::mapBump},
        {"norm -bm 1 n.ppm", {0, 1, 1, 0, {0, 0, 0, 1}, "n.ppm", 1, 1}, &GlmMaterial::mapBump},
        {"map_Bump -bm 2\nmap_Bump n.ppm", {0, 1, 1, 0, {0, 0, 0, 1}, "n.ppm"}, &GlmMaterial::mapBump},
        {"map_Ka a.ppm\nmap_Ns n.ppm\ndisp d.ppm\nrefl r.ppm\nPr 0.5\nTf 1 1 1\nKm 1", {}},  // not kept
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines);
        TempDir dir;
        // The material "after" follows so that a value which ran over into the next one would be
        // seen.
        ModelPtr model = readLibrary(dir, std::string("newmtl m\n") + c.lines + "\nnewmtl after\n");
        ASSERT_NE(model, nullptr);
        ASSERT_EQ(model->nmtls, 3u);
        const GlmMaterial& m = model->mtls[1];
        EXPECT_EQ(m.given, c.kept.given);
        EXPECT_FLOAT_EQ(m.opacity, c.kept.opacity);
        EXPECT_FLOAT_EQ(m.ior, c.kept.ior);
        EXPECT_EQ(m.illum, c.kept.illum);
        EXPECT_EQ(colour(m.emissive), c.kept.emissive);
        // Every map is looked at in every case, so a line that filled the wrong map, or a second
        // one, fails here.
        for (GlmTextureMap GlmMaterial::*map : {&GlmMaterial::mapDiffuse, &GlmMaterial::mapSpecular,
                                                &GlmMaterial::mapEmissive, &GlmMaterial::mapOpacity,
                                                &GlmMaterial::mapBump}) {
            const GlmTextureMap& got = m.*map;
            // For a case without a map the second condition is false throughout, and all five maps
            // must be empty.
            if (map == c.map && c.kept.map) {
                EXPECT_STREQ(got.file, c.kept.map);
                EXPECT_FLOAT_EQ(got.bumpScale, c.kept.bumpScale);
                EXPECT_EQ(got.bumpScaleGiven, c.kept.bumpScaleGiven);
            } else {
                EXPECT_EQ(got.file, nullptr);
                EXPECT_EQ(got.bumpScale, 1.0f);
                EXPECT_EQ(got.bumpScaleGiven, 0);
            }
        }
        // A one-line map's file begins where glmTextureFileOffset says.
        const std::string line = c.lines;
        // Texts of several lines are left out, because the offset is a place within the rest of a
        // single line.
        if (c.kept.map && line.find('\n') == std::string::npos) {
            // The rest starts at the blank after the keyword and includes it; a keyword standing
            // alone has an empty rest.
            const std::string rest = line.substr(line.find_first_of(" \t") == std::string::npos ? line.size()
                                                                                                 : line.find_first_of(" \t"));
            // For "map_Kd -s 2 -x.ppm" the rest is " -s 2 -x.ppm" and the offset is 6: the blank,
            // the option, its number and the blank after it are passed over.
            const unsigned int offset = glmTextureFileOffset(rest.data(), static_cast<unsigned int>(rest.size()));
            EXPECT_EQ(rest.substr(offset), c.kept.map);
        }
        // Nothing of it reaches the colours, the shininess or the next material.
        EXPECT_EQ(colour(m.diffuse), kDiffuse);
        EXPECT_EQ(m.shininess, 65.0f);
        const GlmMaterial& after = model->mtls[2];
        EXPECT_STREQ(after.name, "after");
        EXPECT_EQ(after.given, 0u);
        EXPECT_EQ(after.mapDiffuse.file, nullptr);
        EXPECT_EQ(after.mapBump.file, nullptr);
    }
}

TEST(MtlReader, KeywordsAreWholeWords)
{
    TempDir dir;
    // As Blender writes its materials: Ns, then Ni; a normal map on a norm line.
    ModelPtr model = readLibrary(dir,
        "newmtl Material.001\nNs 250.000000\nKa 1.0 1.0 1.0\nKd 0.8 0.8 0.8\nKs 0.5 0.5 0.5\n"
        "Ke 0.0 0.0 0.0\nNi 1.450000\nd 1.000000\nillum 2\nnorm normal.png\n"
        "newmtl Material.002\nNs 96\nnewx 1\nKdx 0 0 0\nKa2 0 0 0\nnm x\n");
    ASSERT_NE(model, nullptr);
    ASSERT_EQ(model->nmtls, 3u);  // neither norm nor newx nor nm makes a material
    const GlmMaterial& blender = model->mtls[1];
    EXPECT_STREQ(blender.name, "Material.001");
    // Ns 250 gives 250 / 1000 * 128 = 32. If the Ni line that follows were taken for a shininess,
    // the value would be close to 0.
    EXPECT_FLOAT_EQ(blender.shininess, 32.0f);
    EXPECT_FLOAT_EQ(blender.ior, 1.45f);
    // Only the optional statements have a bit here; Ns, Ka, Kd and Ks stand in the same material
    // and add none.
    EXPECT_EQ(blender.given, unsigned(GLM_MTL_KE | GLM_MTL_NI | GLM_MTL_D | GLM_MTL_ILLUM));
    EXPECT_STREQ(blender.mapBump.file, "normal.png");
    const GlmMaterial& other = model->mtls[2];
    EXPECT_STREQ(other.name, "Material.002");
    EXPECT_FLOAT_EQ(other.shininess, 12.288f);
    // Kdx and Ka2 carry zeros, so a match by the first letters alone would turn these colours
    // black.
    EXPECT_EQ(colour(other.diffuse), kDiffuse);
    EXPECT_EQ(colour(other.ambient), kAmbient);
}

TEST(MtlReader, FindsMaterialsByName)
{
    TempDir dir;
    // With CR LF line ends, a carriage return left on a name would make the lookups below miss.
    ModelPtr model = readLibrary(dir, "newmtl red\r\nKd 1 0 0\r\nnewmtl blue\r\nKd 0 0 1\r\n");
    ASSERT_NE(model, nullptr);
    ASSERT_EQ(model->nmtls, 3u);
    // Index 0 is also what a group gets for a name that is not in the table, so the nonzero
    // answers for "red" and "blue" are the ones that prove a lookup.
    EXPECT_EQ(glmFindMaterial(model.get(), "default"), 0u);
    EXPECT_EQ(glmFindMaterial(model.get(), "red"), 1u);
    EXPECT_EQ(glmFindMaterial(model.get(), "blue"), 2u);
    EXPECT_EQ(colour(model->mtls[2].diffuse), (std::vector<float>{0, 0, 1, 1}));
}

TEST(MtlReader, ReadMtlReplacesTheTableOfAModel)
{
    TempDir dir;
    dir.write("models/first.mtl", "newmtl a\nnewmtl b\n");
    dir.write("models/second.mtl", "newmtl c\n");
    // Zeroed memory stands for a model with no materials, no groups and no library name. The path
    // is all that has to be filled in, since the library is looked for in the directory it names.
    ModelPtr model(static_cast<GlmModel*>(std::calloc(1, sizeof(GlmModel))));
    const std::string path = dir.path("models/m.obj");
    model->path = static_cast<char*>(std::malloc(path.size() + 1));
    std::strcpy(model->path, path.c_str());

    glmReadMTL(model.get(), "first.mtl");
    // "default" is added on this direct way as well, which makes three with a and b.
    ASSERT_EQ(model->nmtls, 3u);
    EXPECT_STREQ(model->mtls[2].name, "b");
    glmReadMTL(model.get(), "second.mtl");  // the first table is released
    // "default" and c: the new table takes the place of the old one and is not appended to it.
    ASSERT_EQ(model->nmtls, 2u);
    EXPECT_STREQ(model->mtls[1].name, "c");
    EXPECT_EQ(model->mtllib, nullptr);  // only the OBJ reader names the library
}

// The material name each group of the model has, in list order.
std::vector<std::string> groupMaterials(const GlmModel& model)
{
    std::vector<std::string> names;
    for (const GlmGroup* group = model.grps; group; group = group->next) {
        // An index past the end is reported by a text of its own and never used to read the table,
        // so an index left over from a larger table shows as an ordinary mismatch.
        names.emplace_back(group->material < model.nmtls ? model.mtls[group->material].name : "(beyond the table)");
    }
    return names;
}

TEST(MtlReader, ReadingALibraryIntoAModelWithGroupsKeepsTheirMaterialsByName)
{
    TempDir dir;
    dir.write("first.mtl", "newmtl red\nnewmtl blue\nnewmtl green\n");
    // List order: " d" (green, entered after c), " c", " b", " a", "default".
    const std::string obj = "mtllib first.mtl\nv 0 0 0\n"
                            "g a\nusemtl red\nf 1 1 1\ng b\nusemtl blue\nf 1 1 1\ng c\nusemtl green\nf 1 1 1\ng d\nf 1 1 1\n";
    // The text printed for one group whose material is not in the new table.
    const auto missing = [](const char* name) { return "glmFindMaterial():  can't find material \"" + std::string(name) + "\".\n"; };
    struct Case {
        const char* library;
        const char* text;
        std::vector<std::string> materials;  // of " d", " c", " b", " a", "default"
        std::string out;
    };
    // In the first table red is 1, blue 2 and green 3. An index kept as a number would point past
    // the smaller table, and in "reordered" it would make green into red. The lookups run in list
    // order and once for each group, so green, which " d" and " c" both use, is reported twice
    // before red. "default" is in every table and is not reported.
    const Case cases[] = {
        {"smaller", "newmtl blue\n", {"default", "default", "blue", "default", "default"},
         missing("green") + missing("green") + missing("red")},
        {"larger and reordered", "newmtl green\nnewmtl x\nnewmtl red\nnewmtl blue\nnewmtl y\n",
         {"green", "green", "blue", "red", "default"}, ""},
        {"reordered", "newmtl green\nnewmtl blue\nnewmtl red\n", {"green", "green", "blue", "red", "default"}, ""},
        {"without materials", "", {"default", "default", "default", "default", "default"},
         missing("green") + missing("green") + missing("blue") + missing("red")},
        {"a name twice", "newmtl blue\nnewmtl red\nnewmtl red\n", {"default", "default", "blue", "red", "default"},
         missing("green") + missing("green")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.library);
        dir.write("second.mtl", c.text);
        // The empty file brings the out directory into being, and the writer then replaces it. A
        // directory of its own also keeps the library written beside it apart from those that the
        // next case reads.
        dir.write("out/out.obj", "");
        // In a child process the output of both streams can be caught and compared as a whole.
        const ChildResult child = runInChild([&] {
            ModelPtr model = readObj(dir, obj);
            std::fflush(stdout);
            // The two marks frame what glmReadMTL prints, so the comparison also shows that
            // reading the OBJ file and writing it print nothing to standard output.
            std::fputs("--\n", stdout);
            glmReadMTL(model.get(), "second.mtl");
            std::fputs("--\n", stdout);
            // The names go to standard error, where they do not mix with the messages between the
            // marks.
            for (const std::string& name : groupMaterials(*model)) std::fprintf(stderr, "%s\n", name.c_str());
            // The writer names every group's material from the table, and
            // writes the table beside its file.
            glmWriteOBJ(model.get(), dir.path("out/out.obj").c_str(), DRAW_MATERIAL);
        });
        ASSERT_TRUE(child.exited) << "signal " << child.signal << "\n" << child.err;
        EXPECT_EQ(child.status, 0) << child.err;
        EXPECT_EQ(child.out, "--\n" + c.out + "--\n");
        std::string expected;
        for (const std::string& name : c.materials) expected += name + "\n";
        EXPECT_EQ(child.err, expected);

        const std::string written = readFile(dir.path("out/out.obj"));
        for (const char* group : {"d", "c", "b", "a"}) {
            // Two blanks, because the group's name already begins with the one it was read with
            // and the writer puts another after the g.
            const size_t at = written.find(std::string("g  ") + group + "\nusemtl ");
            EXPECT_NE(at, std::string::npos) << "group " << group << " in\n" << written;
        }
        ModelPtr again(glmReadOBJ(dir.path("out/out.obj").c_str()));
        ASSERT_NE(again, nullptr);
        expectSound(*again);
        // Written in list order, so read back into the reverse one, after
        // the reader's own empty "default".
        std::vector<std::string> readBack = groupMaterials(*again);
        // A group read later stands earlier in the list, so the reader's own "default", made
        // first, is the last entry. Without it the list runs from the written default to a, b, c
        // and d, and reversing gives the order of the expected names.
        readBack.pop_back();
        std::reverse(readBack.begin(), readBack.end());
        EXPECT_EQ(readBack, c.materials);
    }
}

TEST(MtlReader, TheNameIsJoinedToTheModelsDirectoryUnchanged)
{
    TempDir dir;
    dir.write("models/sub/x.mtl", "newmtl sub\n");
    dir.write("x.mtl", "newmtl up\n");
    dir.write("models/x.mtl", "newmtl here\n");
    // The three libraries differ in their material, so the name found tells which of the files was
    // opened.
    struct Case { const char* mtllib; const char* material; };
    const Case cases[] = {{"x.mtl", "here"}, {"./x.mtl", "here"}, {"sub/x.mtl", "sub"}, {"../x.mtl", "up"}};
    for (const Case& c : cases) {
        const std::string path = dir.write("models/m.obj", std::string("mtllib ") + c.mtllib + "\n");
        ModelPtr model(glmReadOBJ(path.c_str()));
        ASSERT_NE(model, nullptr) << c.mtllib;
        // The model keeps the name as its mtllib line gives it, with "./" or "../" and without the
        // directory.
        EXPECT_STREQ(model->mtllib, c.mtllib);
        ASSERT_EQ(model->nmtls, 2u) << c.mtllib;
        EXPECT_STREQ(model->mtls[1].name, c.material) << c.mtllib;
    }
}

TEST(MtlReader, AMissingLibraryEndsTheProcess)
{
    TempDir dir;
    struct Case { std::string model; std::string mtllib; std::string opened; };
    // With the backslash the last slash is the one before "models\m.obj", so the library is looked
    // for one level higher. An empty name leaves the directory itself as the path to open.
    const Case cases[] = {
        {dir.path("models/m.obj"), "absent.mtl", dir.path("models/absent.mtl")},
        {dir.path("models\\m.obj"), "absent.mtl", dir.path("absent.mtl")},  // a backslash separates nothing
        {dir.path("models/m.obj"), "", dir.path("models/")},                  // a directory is no library
    };
    for (const Case& c : cases) {
        dir.write("models/m.obj", "");
        GlmModel model{};
        // The path is only lent: the string owns it, and this model lives on the stack and is not
        // handed to a ModelPtr.
        model.path = const_cast<char*>(c.model.c_str());
        // Without a handler the failure ends the process, so the call is made in a child.
        const ChildResult result = runInChild([&] { glmReadMTL(&model, c.mtllib.c_str()); });
        EXPECT_EQ(result.status, 1) << c.opened;
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, "glmReadMTL() failed: can't open material file \"" + c.opened + "\".\n");
    }
}

// A library that is no regular file fails at once: a FIFO no one writes
// would wait for ever, /dev/zero never end. A child that still waits after
// ten seconds is ended by its alarm, and that is the fault.
TEST(MtlReader, ALibraryThatIsNoRegularFileFailsAtOnce)
{
    // The names below are a pipe, a directory, a socket, a link to a device, and two devices
    // reached by a relative path.
    TempDir dir;
    ASSERT_EQ(mkfifo(dir.path("pipe.mtl").c_str(), 0600), 0);
    ASSERT_EQ(mkdir(dir.path("folder.mtl").c_str(), 0700), 0);
    const int socketFd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string socketPath = dir.path("socket.mtl");
    // The address has a fixed array for the path. The name must fit together with its terminating
    // NUL, which the copy below takes along.
    ASSERT_LT(socketPath.size(), sizeof address.sun_path);
    std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
    // Binding is what creates the socket's entry in the directory.
    ASSERT_EQ(bind(socketFd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    // The link itself is harmless, what it leads to is not, so a check of the kind of file has to
    // look at the target.
    ASSERT_EQ(symlink("/dev/zero", dir.path("zero.mtl").c_str()), 0);
    // One step up for each slash in the directory's path leads to the root: from a directory
    // /tmp/x, with two slashes, "../../dev/zero" reaches /dev/zero. The detour is needed because a
    // name is joined to the model's directory even if it begins with a slash.
    std::string up;
    for (const char* c = dir.path().c_str(); *c; ++c) up += *c == '/' ? "../" : "";
    const std::vector<std::string> names = {"pipe.mtl", "folder.mtl", "socket.mtl", "zero.mtl", up + "dev/zero", up + "dev/tty"};
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        const std::string model = dir.write("m.obj", "mtllib " + name + "\nv 0 0 0\n");
        const std::string message = "glmReadMTL() failed: can't open material file \"" + dir.path(name) + "\".\n";
        const ChildResult read = runInChild([&] {
            alarm(10);
            glmReadOBJ(model.c_str());
        });
        // A signal here would mostly be the alarm, which means that the child was still waiting or
        // reading.
        EXPECT_EQ(read.signal, 0);
        EXPECT_EQ(read.status, 1);
        EXPECT_EQ(read.err, message);

        // The same library is then asked for directly, without an OBJ file being read, and must
        // fail with the same message.
        GlmModel bare{};
        bare.path = const_cast<char*>(model.c_str());
        const ChildResult direct = runInChild([&] {
            alarm(10);
            glmReadMTL(&bare, name.c_str());
        });
        EXPECT_EQ(direct.signal, 0);
        EXPECT_EQ(direct.status, 1);
        EXPECT_EQ(direct.err, message);
    }
    close(socketFd);
}

TEST(MtlReader, AHandlerThatReturnsLeavesTheModelAsItWas)
{
    TempDir dir;
    dir.write("first.mtl", "newmtl a\n");
    ModelPtr model = readObj(dir, "mtllib first.mtl\n");
    ASSERT_NE(model, nullptr);
    int calls = 0;
    // The lambda has no captures so that it can serve as a plain function pointer; the counter
    // reaches it through the user argument.
    glmSetErrorHandler([](int, const char*, void* user) { ++*static_cast<int*>(user); }, &calls);
    glmReadMTL(model.get(), "absent.mtl");
    // The handler is kept beyond the call and points at a local variable, so it must be taken back
    // before the test ends.
    glmSetErrorHandler(nullptr, nullptr);
    EXPECT_EQ(calls, 1);
    // The old table may be released only once the new library has been opened; here it is still
    // complete, with "default" and a.
    ASSERT_EQ(model->nmtls, 2u);
    EXPECT_STREQ(model->mtls[1].name, "a");
}

} // namespace
