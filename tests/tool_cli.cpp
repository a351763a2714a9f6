// velmora-obj driven as a user runs it: its output, its files and its errors.
#include <string>

#include <gtest/gtest.h>

#include "glm/glm.h"
#include "support/child.h"
#include "support/files.h"

namespace {

const std::string tool = VELMORA_OBJ_TOOL;

// Two groups, two materials, every value distinct.
const char* const cubeObj =
    "mtllib parts.mtl\n"
    "v 0 0 0\nv 2 0 0\nv 2 4 0\nv 0 4 0\nv 0 0 6\n"
    "g front\nusemtl shiny\nf 1 2 3\nf 1 3 4\n"
    "g side\nusemtl matte\nf 1 2 5\n";
const char* const partsMtl =
    "newmtl shiny\nKa 0.1 0.2 0.3\nKd 0.4 0.5 0.6\nKs 0.7 0.8 0.9\nNs 500\n"
    "newmtl matte\nKd 0.25 0.5 0.75\n";

ChildResult run(const std::string& arguments)
{
    return runCommand("'" + tool + "' " + arguments);
}

struct ModelFiles {
    TempDir dir;
    std::string obj;
    ModelFiles()
    {
        dir.write("parts.mtl", partsMtl);
        obj = dir.write("cube.obj", cubeObj);
    }
};

TEST(VelmoraObjTool, HelpDocumentsEveryOption)
{
    for (const char* flag : {"--help", "-h", "convert --help"}) {
        const ChildResult r = run(flag);
        EXPECT_EQ(r.status, 0) << flag;
        EXPECT_TRUE(r.err.empty()) << flag;
        for (const char* option : {"info FILE", "convert", "--fit", "--scale=FACTOR", "--move=X,Y,Z", "--flip",
                                   "--facet-normals", "--smooth-normals=ANGLE", "--weld=EPSILON", "--planar-uv",
                                   "--spherical-uv", "--write-smooth", "--write-flat", "--write-uv",
                                   "--write-materials", "Exit status"})
            EXPECT_NE(r.out.find(option), std::string::npos) << flag << " lacks " << option;
    }
}

TEST(VelmoraObjTool, BadUsageFailsWithAMessage)
{
    ModelFiles files;
    struct Case { std::string arguments; std::string message; };
    const Case cases[] = {
        {"", "no command given: use info or convert"},
        {"frobnicate", "unknown command 'frobnicate': use info or convert"},
        {"info", "info needs exactly one FILE"},
        {"convert " + files.obj, "convert needs IN and OUT"},
        {"convert --bogus a b", "unknown option '--bogus'"},
        {"convert --scale=big a b", "--scale needs a number, not 'big'"},
        {"convert --scale=nan a b", "--scale needs a number, not 'nan'"},
        {"convert --weld= a b", "--weld needs a number, not ''"},
        {"convert --move=1,2 a b", "--move needs X,Y,Z, not '1,2'"},
        {"convert --move=1,2,3,4 a b", "--move needs X,Y,Z, not '1,2,3,4'"},
        {"convert a b --scale", "option '--scale' needs a value"},
    };
    for (const Case& c : cases) {
        const ChildResult r = run(c.arguments);
        EXPECT_TRUE(r.exited) << c.arguments;
        EXPECT_EQ(r.status, 1) << c.arguments;
        EXPECT_EQ(r.err, "velmora-obj: " + c.message + "\nTry 'velmora-obj --help' for more information.\n")
            << c.arguments;
    }
}

TEST(VelmoraObjTool, InfoListsCountsGroupsMaterialsAndExtents)
{
    ModelFiles files;
    const ChildResult r = run("info '" + files.obj + "'");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "model: " + files.obj + "\n"
              "material library: parts.mtl\n"
              "vertices: 5\n"
              "normals: 0\n"
              "texture coordinates: 0\n"
              "triangles: 3\n"
              "groups: 3\n"
              "  \"default\": 0 triangles, material \"default\"\n"
              "  \" front\": 2 triangles, material \"shiny\"\n"
              "  \" side\": 1 triangles, material \"matte\"\n"
              "materials: 3\n"
              "  \"default\": ambient 0.2 0.2 0.2 1 diffuse 0.8 0.8 0.8 1 specular 0 0 0 1 shininess 65\n"
              "  \"shiny\": ambient 0.1 0.2 0.3 1 diffuse 0.4 0.5 0.6 1 specular 0.7 0.8 0.9 1 shininess 64\n"
              "  \"matte\": ambient 0.2 0.2 0.2 1 diffuse 0.25 0.5 0.75 1 specular 0 0 0 1 shininess 65\n"
              "extents: 2 4 6\n");
}

TEST(VelmoraObjTool, ConvertAppliesOperationsInTheOrderGiven)
{
    ModelFiles files;
    struct Case { std::string operations; float firstX; };
    // Vertex 1 is the origin: scale then move gives 1, move then scale 2.
    for (const Case& c : {Case{"--scale=2 --move=1,0,0", 1}, Case{"--move=1,0,0 --scale=2", 2}}) {
        const std::string out = files.dir.path("moved.obj");
        const ChildResult r = run("convert " + c.operations + " '" + files.obj + "' '" + out + "'");
        ASSERT_EQ(r.status, 0) << r.err;
        GlmModel* model = glmReadOBJ(out.c_str());
        ASSERT_NE(model, nullptr);
        EXPECT_EQ(model->nverts, 5u);
        EXPECT_FLOAT_EQ(model->vertices[3], c.firstX) << c.operations;
        EXPECT_FLOAT_EQ(model->vertices[6], c.operations[2] == 's' ? 5 : 6) << c.operations;
        glmReleaseModel(model);
    }
}

TEST(VelmoraObjTool, ConvertWritesNormalsTextureAndMaterialsThatReadBack)
{
    ModelFiles files;
    const std::string out = files.dir.path("out/smooth.obj");
    ASSERT_EQ(runCommand("mkdir '" + files.dir.path("out") + "'").status, 0);
    const ChildResult r = run("convert --fit --smooth-normals=90 --spherical-uv --weld=0.001 '" + files.obj +
                              "' '" + out + "'");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    GlmModel* model = glmReadOBJ(out.c_str());
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(model->ntris, 3u);
    EXPECT_GT(model->nnorms, 0u);
    EXPECT_EQ(model->nuvs, model->nnorms);
    // The library was written beside the model; reading it back adds the
    // reader's own default material in front of the written ones.
    EXPECT_EQ(model->nmtls, 4u);
    EXPECT_STREQ(model->mtls[2].name, "shiny");
    float extents[3];
    glmExtents(model, extents);
    EXPECT_NEAR(glmLargest(glmLargest(extents[0], extents[1]), extents[2]), 2.0f, 1e-5f);
    glmReleaseModel(model);
    EXPECT_NE(readFile(files.dir.path("out/parts.mtl")).find("newmtl shiny\n"), std::string::npos);
}

TEST(VelmoraObjTool, ChosenOutputFlagsLimitWhatIsWritten)
{
    ModelFiles files;
    const std::string out = files.dir.path("plain.obj");
    const ChildResult r = run("convert --smooth-normals=45 --write-flat '" + files.obj + "' '" + out + "'");
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string text = readFile(out);
    EXPECT_NE(text.find("# 3 normals\n"), std::string::npos); // one facet normal per triangle
    EXPECT_EQ(text.find("mtllib"), std::string::npos);
    EXPECT_EQ(text.find("vt "), std::string::npos);
}

TEST(VelmoraObjTool, LibraryFailuresEndWithStatusOneAndTheLibraryMessage)
{
    ModelFiles files;
    files.dir.write("bad.obj", "v 0 0 0\nvp 1\n");
    files.dir.write("nolib.obj", "mtllib absent.mtl\nv 0 0 0\n");
    struct Case { std::string arguments; std::string message; };
    const Case cases[] = {
        {"info '" + files.dir.path("absent.obj") + "'", "glmReadOBJ() failed: can't open data file"},
        {"info '" + files.dir.path("bad.obj") + "'", "Unknown token"},
        {"info '" + files.dir.path("nolib.obj") + "'", "can't open material file"},
        {"convert '" + files.obj + "' '" + files.dir.path("no/such/dir/out.obj") + "'",
         "glmWriteOBJ() failed: can't open file \"" + files.dir.path("no/such/dir/out.obj") + "\" to write."},
        {"convert --spherical-uv '" + files.obj + "' '" + files.dir.path("x.obj") + "'",
         "--spherical-uv needs vertex normals"},
    };
    for (const Case& c : cases) {
        const ChildResult r = run(c.arguments);
        EXPECT_TRUE(r.exited) << c.arguments;
        EXPECT_EQ(r.status, 1) << c.arguments;
        EXPECT_EQ(r.err.rfind("velmora-obj: ", 0), 0u) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.arguments << "\n" << r.err;
    }
}

} // namespace
