// The MTL reader and the directory of a path.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "glm/glm.h"
#include "support/child.h"
#include "support/files.h"
#include "support/models.h"

namespace {

std::vector<float> colour(const float* c) { return {c[0], c[1], c[2], c[3]}; }

const std::vector<float> kDiffuse = {0.8f, 0.8f, 0.8f, 1.0f};
const std::vector<float> kAmbient = {0.2f, 0.2f, 0.2f, 1.0f};
const std::vector<float> kSpecular = {0.0f, 0.0f, 0.0f, 1.0f};

// Reads the library text through an OBJ file that names it.
ModelPtr readLibrary(const TempDir& dir, const std::string& library)
{
    dir.write("lib.mtl", library);
    return readObj(dir, "mtllib lib.mtl\n");
}

TEST(DirectoryOf, KeepsEverythingUpToTheLastSlash)
{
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
    EXPECT_EQ(colour(m[0].diffuse), (std::vector<float>{0.1f, 0.2f, 0.3f, 1.0f}));
    EXPECT_EQ(m[0].shininess, 65.0f);
    EXPECT_EQ(colour(m[1].ambient), (std::vector<float>{0.11f, 0.12f, 0.13f, 1.0f}));
    EXPECT_EQ(colour(m[1].diffuse), (std::vector<float>{0.21f, 0.22f, 0.23f, 1.0f}));  // the fourth number is ignored
    EXPECT_EQ(colour(m[1].specular), (std::vector<float>{0.31f, 0.32f, 0.33f, 1.0f}));
    EXPECT_FLOAT_EQ(m[1].shininess, 64.0f);
    EXPECT_EQ(colour(m[2].diffuse), kDiffuse);
    EXPECT_EQ(colour(m[2].ambient), kAmbient);
    EXPECT_EQ(colour(m[2].specular), kSpecular);
    EXPECT_FLOAT_EQ(m[2].shininess, 0.192f);  // Ni replaces Ns: 1.5 / 1000 * 128
}

TEST(MtlReader, ShininessScalesOntoOpenGLsRange)
{
    struct Case { const char* line; float shininess; };
    const Case cases[] = {
        {"Ns 1000", 128.0f}, {"Ns 500", 64.0f}, {"Ns 0", 0.0f}, {"Ns", 65.0f / 1000 * 128},
        {"Ns x", 65.0f / 1000 * 128}, {"Ns -5", -0.64f}, {"Ni 1.5", 0.192f}, {"N", 65.0f / 1000 * 128},
    };
    for (const Case& c : cases) {
        TempDir dir;
        ModelPtr model = readLibrary(dir, std::string("newmtl m\n") + c.line + "\n");
        ASSERT_NE(model, nullptr) << c.line;
        EXPECT_FLOAT_EQ(model->mtls[1].shininess, c.shininess) << c.line;
    }
}

TEST(MtlReader, FindsMaterialsByName)
{
    TempDir dir;
    ModelPtr model = readLibrary(dir, "newmtl red\r\nKd 1 0 0\r\nnewmtl blue\r\nKd 0 0 1\r\n");
    ASSERT_NE(model, nullptr);
    ASSERT_EQ(model->nmtls, 3u);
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
    ModelPtr model(static_cast<GlmModel*>(std::calloc(1, sizeof(GlmModel))));
    const std::string path = dir.path("models/m.obj");
    model->path = static_cast<char*>(std::malloc(path.size() + 1));
    std::strcpy(model->path, path.c_str());

    glmReadMTL(model.get(), "first.mtl");
    ASSERT_EQ(model->nmtls, 3u);
    EXPECT_STREQ(model->mtls[2].name, "b");
    glmReadMTL(model.get(), "second.mtl");  // the first table is released
    ASSERT_EQ(model->nmtls, 2u);
    EXPECT_STREQ(model->mtls[1].name, "c");
    EXPECT_EQ(model->mtllib, nullptr);  // only the OBJ reader names the library
}

TEST(MtlReader, TheNameIsJoinedToTheModelsDirectoryUnchanged)
{
    TempDir dir;
    dir.write("models/sub/x.mtl", "newmtl sub\n");
    dir.write("x.mtl", "newmtl up\n");
    dir.write("models/x.mtl", "newmtl here\n");
    struct Case { const char* mtllib; const char* material; };
    const Case cases[] = {{"x.mtl", "here"}, {"./x.mtl", "here"}, {"sub/x.mtl", "sub"}, {"../x.mtl", "up"}};
    for (const Case& c : cases) {
        const std::string path = dir.write("models/m.obj", std::string("mtllib ") + c.mtllib + "\n");
        ModelPtr model(glmReadOBJ(path.c_str()));
        ASSERT_NE(model, nullptr) << c.mtllib;
        EXPECT_STREQ(model->mtllib, c.mtllib);
        ASSERT_EQ(model->nmtls, 2u) << c.mtllib;
        EXPECT_STREQ(model->mtls[1].name, c.material) << c.mtllib;
    }
}

TEST(MtlReader, AMissingLibraryEndsTheProcess)
{
    TempDir dir;
    struct Case { std::string model; std::string mtllib; std::string opened; };
    const Case cases[] = {
        {dir.path("models/m.obj"), "absent.mtl", dir.path("models/absent.mtl")},
        {dir.path("models\\m.obj"), "absent.mtl", dir.path("absent.mtl")},  // a backslash separates nothing
        {dir.path("models/m.obj"), "", dir.path("models/")},                  // a directory is no library
    };
    for (const Case& c : cases) {
        dir.write("models/m.obj", "");
        GlmModel model{};
        model.path = const_cast<char*>(c.model.c_str());
        const ChildResult result = runInChild([&] { glmReadMTL(&model, c.mtllib.c_str()); });
        EXPECT_EQ(result.status, 1) << c.opened;
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, "glmReadMTL() failed: can't open material file \"" + c.opened + "\".\n");
    }
}

TEST(MtlReader, AHandlerThatReturnsLeavesTheModelAsItWas)
{
    TempDir dir;
    dir.write("first.mtl", "newmtl a\n");
    ModelPtr model = readObj(dir, "mtllib first.mtl\n");
    ASSERT_NE(model, nullptr);
    int calls = 0;
    glmSetErrorHandler([](int, const char*, void* user) { ++*static_cast<int*>(user); }, &calls);
    glmReadMTL(model.get(), "absent.mtl");
    glmSetErrorHandler(nullptr, nullptr);
    EXPECT_EQ(calls, 1);
    ASSERT_EQ(model->nmtls, 2u);
    EXPECT_STREQ(model->mtls[1].name, "a");
}

} // namespace
