// The MTL reader and the directory of a path.
#include <algorithm>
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

// The material name each group of the model has, in list order.
std::vector<std::string> groupMaterials(const GlmModel& model)
{
    std::vector<std::string> names;
    for (const GlmGroup* group = model.grps; group; group = group->next) {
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
    const auto missing = [](const char* name) { return "glmFindMaterial():  can't find material \"" + std::string(name) + "\".\n"; };
    struct Case {
        const char* library;
        const char* text;
        std::vector<std::string> materials;  // of " d", " c", " b", " a", "default"
        std::string out;
    };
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
        dir.write("out/out.obj", "");
        const ChildResult child = runInChild([&] {
            ModelPtr model = readObj(dir, obj);
            std::fflush(stdout);
            std::fputs("--\n", stdout);
            glmReadMTL(model.get(), "second.mtl");
            std::fputs("--\n", stdout);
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
            const size_t at = written.find(std::string("g  ") + group + "\nusemtl ");
            EXPECT_NE(at, std::string::npos) << "group " << group << " in\n" << written;
        }
        ModelPtr again(glmReadOBJ(dir.path("out/out.obj").c_str()));
        ASSERT_NE(again, nullptr);
        expectSound(*again);
        // Written in list order, so read back into the reverse one, after
        // the reader's own empty "default".
        std::vector<std::string> readBack = groupMaterials(*again);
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

// A library that is no regular file fails at once: a FIFO no one writes
// would wait for ever, /dev/zero never end. A child that still waits after
// ten seconds is ended by its alarm, and that is the fault.
TEST(MtlReader, ALibraryThatIsNoRegularFileFailsAtOnce)
{
    TempDir dir;
    ASSERT_EQ(mkfifo(dir.path("pipe.mtl").c_str(), 0600), 0);
    ASSERT_EQ(mkdir(dir.path("folder.mtl").c_str(), 0700), 0);
    const int socketFd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string socketPath = dir.path("socket.mtl");
    ASSERT_LT(socketPath.size(), sizeof address.sun_path);
    std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
    ASSERT_EQ(bind(socketFd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(symlink("/dev/zero", dir.path("zero.mtl").c_str()), 0);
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
        EXPECT_EQ(read.signal, 0);
        EXPECT_EQ(read.status, 1);
        EXPECT_EQ(read.err, message);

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
    glmSetErrorHandler([](int, const char*, void* user) { ++*static_cast<int*>(user); }, &calls);
    glmReadMTL(model.get(), "absent.mtl");
    glmSetErrorHandler(nullptr, nullptr);
    EXPECT_EQ(calls, 1);
    ASSERT_EQ(model->nmtls, 2u);
    EXPECT_STREQ(model->mtls[1].name, "a");
}

} // namespace
