// Reading leniently (GLM_READ_LENIENT): statements the model cannot carry
// are skipped with one warning per keyword, a material library that cannot
// be opened is a warning; read strictly, as glmReadOBJ reads, the same files
// fail as before.
#include <string>
#include <vector>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "glm/glm.h"
#include "support/files.h"
#include "support/models.h"

namespace {

// What a read reported: its first failure, and every warning in order.
struct Reports {
    std::string failure;
    std::vector<std::string> warnings;
};

void recordFailure(int status, const char* message, void* user)
{
    auto* reports = static_cast<Reports*>(user);
    if (reports->failure.empty()) reports->failure = std::to_string(status) + " " + message;
}

void recordWarning(const char* message, void* user)
{
    static_cast<Reports*>(user)->warnings.emplace_back(message);
}

// Reads path on threads threads with options, the reports recorded.
ModelPtr readReporting(const std::string& path, unsigned int threads, unsigned int options, Reports& reports)
{
    glmSetErrorHandler(recordFailure, &reports);
    glmSetWarningHandler(recordWarning, &reports);
    ModelPtr model(glmReadOBJWith(path.c_str(), threads, options));
    glmSetErrorHandler(nullptr, nullptr);
    glmSetWarningHandler(nullptr, nullptr);
    EXPECT_EQ(model == nullptr, !reports.failure.empty()) << reports.failure;
    return model;
}

// Line by line: vp twice (from line 4), cstype twice (from 5), then what
// never warns, usemap (no usemtl, read leniently) and l.
const char* const kCurves =
    "mtllib absent.mtl\n"
    "v 0 0 0\n"
    "v 1 0 0\n"
    "vp 0.5 0.5\n"
    "cstype bspline\n"
    "v 0 1 0\n"
    "vp 1 1\n"
    "# a comment\n"
    "\n"
    "s 1\n"
    "o thing\n"
    "g part\n"
    "usemtl red\n"
    "usemap wood\n"
    "f 1 2 3\n"
    "l 1 2\n"
    "cstype rat bspline\n";

TEST(LenientReading, SkipsWhatTheModelCannotCarryWithOneWarningPerKeyword)
{
    TempDir dir;
    const std::string path = dir.write("model.obj", kCurves);
    for (unsigned int threads : {1u, 4u}) {
        Reports reports;
        ModelPtr model = readReporting(path, threads, GLM_READ_LENIENT, reports);
        ASSERT_NE(model, nullptr);
        expectSound(*model);
        const std::vector<std::string> expected = {
            path + ":1: can't open material file \"" + dir.path("absent.mtl") +
                "\": No such file or directory; the model keeps the default material\n",
            path + ":4: 2 \"vp\" statements skipped\n",
            path + ":5: 2 \"cstype\" statements skipped\n",
            path + ":14: 1 \"usemap\" statement skipped\n",
            path + ":16: 1 \"l\" statement skipped\n",
        };
        EXPECT_EQ(reports.warnings, expected);
        EXPECT_EQ(model->nverts, 3u);
        EXPECT_EQ(model->ntris, 1u);
        EXPECT_STREQ(model->mtllib, "absent.mtl");
        EXPECT_EQ(model->mtls, nullptr);
        EXPECT_EQ(model->nmtls, 0u);
        const GlmGroup* part = glmLookupGroup(model.get(), " part");
        ASSERT_NE(part, nullptr);
        EXPECT_EQ(part->material, 0u);
        ASSERT_EQ(model->nobjects, 1u);
        EXPECT_STREQ(model->objects[0].name, "thing");
    }
}

TEST(LenientReading, ReadStrictlyTheSameFileFailsWithoutAWarning)
{
    struct Case {
        const char* what;
        bool library;  // absent.mtl is there
        std::string failure;
    };
    TempDir dir;
    const std::string path = dir.write("model.obj", kCurves);
    const Case cases[] = {
        {"the library missing", false, "1 glmReadMTL() failed: can't open material file \"" + dir.path("absent.mtl") + "\".\n"},
        {"the library there", true, "1 glmFirstPass(): Unknown token \"vp\".\n"},
    };
    for (const Case& c : cases) {
        if (c.library) dir.write("absent.mtl", "newmtl red\n");
        for (unsigned int threads : {1u, 3u}) {
            Reports reports;
            EXPECT_EQ(readReporting(path, threads, 0, reports), nullptr) << c.what;
            EXPECT_EQ(reports.failure, c.failure) << c.what;
            EXPECT_TRUE(reports.warnings.empty()) << c.what;
            Reports single;
            glmSetErrorHandler(recordFailure, &single);
            EXPECT_EQ(glmReadOBJ(path.c_str()), nullptr);
            glmSetErrorHandler(nullptr, nullptr);
            EXPECT_EQ(single.failure, c.failure) << c.what;
        }
    }
}

// A library that is there is read leniently as ever; one that cannot be
// opened (a directory, nothing) leaves no table, and the usemtl lines give
// material 0 without a lookup warning each. A later library that opens
// brings its materials back, with the lookups' warnings.
TEST(LenientReading, ALibraryThatCannotBeOpenedLeavesTheModelWithoutMaterials)
{
    struct Case {
        const char* what;
        std::string obj;
        unsigned int redMaterial;
        std::vector<std::string> warnings;  // after the model's path
    };
    TempDir dir;
    dir.write("m.mtl", "newmtl blue\nnewmtl red\nKd 1 0 0\n");
    ASSERT_EQ(mkdir(dir.path("folder.mtl").c_str(), 0755), 0);
    const Case cases[] = {
        {"a library there", "mtllib m.mtl\ng a\nusemtl red\nusemtl gone\ng b\nusemtl red\n", 2,
         {"glmFindMaterial():  can't find material \"gone\".\n"}},
        {"a directory", "mtllib folder.mtl\ng a\nusemtl red\nusemtl gone\ng b\nusemtl red\n", 0,
         {":1: can't open material file \"" + dir.path("folder.mtl") + "\": not a regular file; the model keeps the default material\n"}},
        {"missing, then there", "mtllib none.mtl\ng b\nusemtl red\nmtllib m.mtl\ng a\nusemtl gone\n", 2,
         {":1: can't open material file \"" + dir.path("none.mtl") + "\": No such file or directory; the model keeps the default material\n",
          "glmFindMaterial():  can't find material \"gone\".\n"}},
        {"missing twice: one warning", "mtllib none.mtl\ng b\nusemtl red\nmtllib none.mtl\nusemtl red\n", 0,
         {":1: can't open material file \"" + dir.path("none.mtl") + "\": No such file or directory; the model keeps the default material\n"}},
        {"there, then missing", "mtllib m.mtl\ng b\nusemtl red\nmtllib none.mtl\ng a\nusemtl red\n", 0,
         {":4: can't open material file \"" + dir.path("none.mtl") + "\": No such file or directory; the model keeps the default material\n"}},
    };
    for (const Case& c : cases) {
        const std::string path = dir.write("model.obj", c.obj);
        for (unsigned int threads : {1u, 2u}) {
            Reports reports;
            ModelPtr model = readReporting(path, threads, GLM_READ_LENIENT, reports);
            ASSERT_NE(model, nullptr) << c.what;
            expectSound(*model);
            std::vector<std::string> expected;
            for (const std::string& warning : c.warnings) expected.push_back(warning[0] == ':' ? path + warning : warning);
            EXPECT_EQ(reports.warnings, expected) << c.what;
            EXPECT_EQ(glmLookupGroup(model.get(), " b")->material, c.redMaterial) << c.what;
            EXPECT_EQ(model->mtls == nullptr, c.redMaterial == 0) << c.what;
        }
    }
}

// Keywords as whole words, read leniently: only these are kept, and
// a long one is quoted by its first bytes.
TEST(LenientReading, KeywordsAreWholeWords)
{
    TempDir dir;
    const std::string longKeyword(100, 'k');
    dir.write("m.mtl", "newmtl red\n");
    const std::string path = dir.write("model.obj",
        "mtllib m.mtl\nmtllibx other.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\ngroup name\ng kept\nusemtlx red\nobject o\n"
        "sp 1\nvnx 0 0 1\nf 1 2 3\n" + longKeyword + " 1\n" + longKeyword + "z 2\n");
    Reports reports;
    ModelPtr model = readReporting(path, 1, GLM_READ_LENIENT, reports);
    ASSERT_NE(model, nullptr);
    const std::string shown = longKeyword.substr(0, 64) + "...";
    const std::vector<std::string> expected = {
        path + ":2: 1 \"mtllibx\" statement skipped\n", path + ":6: 1 \"group\" statement skipped\n",
        path + ":8: 1 \"usemtlx\" statement skipped\n", path + ":9: 1 \"object\" statement skipped\n",
        path + ":10: 1 \"sp\" statement skipped\n", path + ":13: 2 \"" + shown + "\" statements skipped\n",
    };
    EXPECT_EQ(reports.warnings, expected);
    EXPECT_STREQ(model->mtllib, "m.mtl");
    EXPECT_EQ(groupNames(*model), (std::vector<std::string>{" kept", "default"}));
    EXPECT_EQ(glmLookupGroup(model.get(), " kept")->material, 0u);
    EXPECT_EQ(model->nnorms, 1u);  // vn, vt and v go by their letters, as the count of elements does
    EXPECT_EQ(model->nobjects, 0u);
}

} // namespace
