// Hostile input beyond the catalogue's own cases: texts that must read exactly
// as a reference text does (both passes alike), lines at and past the
// reader's 127 characters, indices in the texture and normal slots, and the
// operations after reading (normals, fitting, texture coordinates) on what a
// hostile file leaves. Every model is checked whole (support/model_checks.h),
// and the sanitizer suite runs these too.
#include <string>
#include <vector>
#include <vector>

#include <gtest/gtest.h>

#include "glm/glm.h"
#include "support/files.h"
#include "support/model_checks.h"

namespace {

using namespace std::string_literals;

// Three vertices and no face, ending in a line end, so further lines can be appended directly.
// Indices 1 to 3 are valid after it, and -1 to -3 count back over it.
const std::string tri = "v 0 0 0\nv 1 0 0\nv 0 1 0\n";

// The message names its function: "glmSomething() ...".
void expectRejected(const ReadOutcome& r, const std::string& text)
{
    // A rejection must be complete: the failure is flagged, no model is handed out and the status
    // is 1.
    EXPECT_TRUE(r.failed) << text;
    EXPECT_EQ(r.model, nullptr) << text;
    EXPECT_EQ(r.status, 1) << text;
    // A search backwards from position 0 can only match at the very start, so this tests that the
    // message begins with "glm".
    EXPECT_EQ(r.message.rfind("glm", 0), 0u) << r.message;
    EXPECT_NE(r.message.find("()"), std::string::npos) << r.message;
}

// For texts whose meaning is open: either outcome passes, but a failure must be a full rejection
// and a model must be sound. Nothing in between is accepted.
void expectAcceptedOrRejected(const ReadOutcome& r, const std::string& text)
{
    if (r.failed) expectRejected(r, text);
    else expectSoundModel(r.model);
}

// Shapes that must read exactly as a reference text does.
TEST(HostileObjMore, LineEndsAndAMissingLastLineEndChangeNothing)
{
    const std::string mtl = "newmtl red\nKd 1 0 0\n";
    // The text differs from its reference only in its line ends or in lacking the last one.
    struct Case { std::string text, reference; };
    const Case cases[] = {
        {tri + "f 1 2 3", tri + "f 1 2 3\n"},
        {tri + "g last", tri + "g last\n"},
        {"mtllib m.mtl\n" + tri + "g a\nusemtl red", "mtllib m.mtl\n" + tri + "g a\nusemtl red\n"},
        {"v 0 0 0\r\nv 1 0 0\r\nv 0 1 0\r\ng a b\r\nf 1 2 3\r\n", tri + "g a b\nf 1 2 3\n"},
        {"v 0 0 0\rv 1 0 0\rv 0 1 0\rg a b\rf 1 2 3\r", tri + "g a b\nf 1 2 3\n"},
        {"v 0 0 0\r\nv 1 0 0\rv 0 1 0\ng a b\rf 1 2 3\r\n", tri + "g a b\nf 1 2 3\n"},
        {"mtllib m.mtl\r\n" + tri + "g a\r\nusemtl red\r\nf 1 2 3\r\n", "mtllib m.mtl\n" + tri + "g a\nusemtl red\nf 1 2 3\n"},
        {tri + "# comment\r\ng x\r\n\r\nf 1 2 3", tri + "# comment\ng x\n\nf 1 2 3\n"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        ReadOutcome r = readObjText(dir, c.text, &mtl);
        // Read in the same directory with the same library, so any difference between the
        // descriptions comes from the text alone.
        ReadOutcome reference = readObjText(dir, c.reference, &mtl);
        ASSERT_FALSE(r.failed) << c.text << r.message;
        // Checked too, because two failed reads would have no models to compare.
        ASSERT_FALSE(reference.failed) << reference.message;
        expectSoundModel(r.model);
        EXPECT_EQ(describeModel(r.model), describeModel(reference.model)) << c.text;
    }
}

// A line longer than the reader's 127 characters that hides a keyword.
TEST(HostileObjMore, LongLinesHidingKeywordsAreReadSoundly)
{
    // At 150 characters the padding alone exceeds the 127 the reader holds. What follows it, such
    // as " f 1 2 3", lies in a later piece of the line, where a reader that took the piece for a
    // new line would see a face. The last two cases sit near the limit instead, with 128 and 127
    // characters before their line ends.
    const std::string pad(150, 'x');
    const std::string mtl = "newmtl red\n";
    const std::string cases[] = {
        tri + "# " + pad + " f 1 2 3\nf 1 2 3\n",
        tri + "g " + pad + " f 1 2 3\nf 1 2 3\n",
        tri + "g " + pad + " g other\nf 1 2 3\n",
        "mtllib m.mtl\n" + tri + "usemtl " + pad + " f 1 2 3\nf 1 2 3\n",
        "mtllib m.mtl " + pad + " v 9 9 9\n" + tri + "f 1 2 3\n",
        tri + "o " + pad + " v 1 1 1 f 1 2 3\nf 1 2 3\n",
        tri + "g " + std::string(126, 'n') + "\nf 1 2 3\n", // exactly at the limit with its line end
        tri + "g " + std::string(125, 'n') + "\r\nf 1 2 3\r\n",
    };
    for (const std::string& text : cases) {
        TempDir dir;
        ReadOutcome r = readObjText(dir, text, &mtl);
        // Whether such a line is refused or its tail is ignored is left open, so only the
        // soundness of the result is checked.
        expectAcceptedOrRejected(r, text);
    }
}

TEST(HostileObjMore, KeywordsAfterADataLinesNumbersAreCountedAsStored)
{
    // Each text has something after the numbers a line needs: a second keyword, or a fourth number
    // on a vt line. If the pass that counts took "f 1 1 1" for a face and the pass that stores did
    // not, or the reverse, the counts would not match the arrays.
    const std::string cases[] = {
        "v 1 2 3 f 1 1 1\n",
        "v 1 2 3 v 4 5 6\nv 0 0 0\nf 1 2 3\n",
        "vt 0 0 g x\nv 0 0 0\n",
        "vn 0 0 1 vn 1 0 0\n" + tri + "f 1//1 2//1 3//1\n",
        tri + "f 1 2 3 g x\nf 1 2 3\n",
        tri + "vt 1 2 3 4\nf 1/1 2/1 3/1\n",
    };
    for (const std::string& text : cases) {
        TempDir dir;
        ReadOutcome r = readObjText(dir, text);
        expectAcceptedOrRejected(r, text);
    }
}

TEST(HostileObjMore, IndicesOutsideTheirArraysAreRejected)
{
    // Three vertices but only one normal and one texture coordinate, so 2 is already past the end
    // in those slots and -2 is before the start.
    const std::string withAll = tri + "vn 0 0 1\nvt 0 0\n";
    // Besides the plain misses, the list has the largest 32-bit int, the number after it, and
    // values far beyond, which could seem valid if they wrapped round. With three vertices -4
    // gives 3 + 1 - 4 = 0, and 0 is refused in each slot since indices start at 1.
    const std::string cases[] = {
        tri + "f 0 1 2\n",
        tri + "f 1 2 4\n",
        tri + "f 1 2 2147483647\n",
        tri + "f 1 2 2147483648\n",
        tri + "f 1 2 99999999999\n",
        tri + "f 1 2 -99999999999\n",
        tri + "f 1 2 3 4\n",           // a later corner out of range
        tri + "f -4 -2 -1\n",
        tri + "f -1 -2 -2147483648\n",
        tri + "f 1/1 2/1 3/1\n",       // texture index with no texture coordinates
        tri + "f 1//1 2//1 3//1\n",    // normal index with no normals
        tri + "f 1/1/1 2/1/1 3/1/1\n",
        withAll + "f 1/2 2/1 3/1\n",
        withAll + "f 1//1 2//2 3//1\n",
        withAll + "f 1/1/1 2/1/1 3/1/-2\n",
        withAll + "f 1/0/1 2/1/1 3/1/1\n",
        withAll + "f 1//0 2//1 3//1\n",
    };
    for (const std::string& text : cases) {
        TempDir dir;
        ReadOutcome r = readObjText(dir, text);
        expectRejected(r, text);
    }
}

TEST(HostileObjMore, NegativeIndicesCountBackFromTheLastElementReadSoFar)
{
    TempDir dir;
    // The first face sees three vertices, two texture coordinates and one normal; the second sees
    // a fourth vertex. A negative index n stands for count + 1 + n at its own line.
    ReadOutcome r = readObjText(dir, tri + "vn 0 0 1\nvt 0 0\nvt 1 1\nf -3/-2/-1 -2/-1/-1 -1/-1/-1\nv 5 5 5\nf -4 -3 -1\n");
    ASSERT_FALSE(r.failed) << r.message;
    expectSoundModel(r.model);
    ASSERT_EQ(r.model->ntris, 2u);
    const GlmTriangle& a = r.model->tris[0];
    // -3 gives 3 + 1 - 3 = 1. Had the count at the end of the file been used, with its four
    // vertices, this would be 2.
    EXPECT_EQ(a.vi[0], 1u); EXPECT_EQ(a.vi[1], 2u); EXPECT_EQ(a.vi[2], 3u);
    // Two texture coordinates are known here, so -2 is the first and -1 the second.
    EXPECT_EQ(a.ti[0], 1u); EXPECT_EQ(a.ti[1], 2u); EXPECT_EQ(a.ti[2], 2u);
    EXPECT_EQ(a.ni[0], 1u); EXPECT_EQ(a.ni[2], 1u);
    const GlmTriangle& b = r.model->tris[1];
    // With four vertices read by now, -4, -3 and -1 become 1, 2 and 4.
    EXPECT_EQ(b.vi[0], 1u); EXPECT_EQ(b.vi[1], 2u); EXPECT_EQ(b.vi[2], 4u);
}

TEST(HostileObjMore, MixedCornerFormsAreDefinedOrRejected)
{
    const std::string withAll = tri + "vn 0 0 1\nvt 0 0\n";
    // All the indices given are in range, so only the mixture of forms is in question. The last
    // two faces have slashes with nothing after them.
    for (const std::string& face : {"f 1/1/1 2 3//1\n"s, "f 1 2/1 3/1/1\n"s, "f 1//1 2/1/1 3\n"s,
                                   "f 1/1 2//1 3/1/1 1\n"s, "f 1/1/1 2/1/1 3/1/1 1/1 2//1\n"s, "f 1/ 2/ 3/\n"s, "f 1// 2// 3//\n"s}) {
        TempDir dir;
        ReadOutcome r = readObjText(dir, withAll + face);
        expectAcceptedOrRejected(r, face);
    }
}

TEST(HostileObjMore, MaterialLibraryNamesAreJoinedUnchangedAndTheLastWins)
{
    const std::string first = "newmtl one\n";
    const std::string second = "newmtl two\nnewmtl three\n";
    {
        TempDir dir;
        dir.write("a.mtl", first);
        dir.write("b.mtl", second);
        ReadOutcome r = readObjText(dir, "mtllib a.mtl\nmtllib ./b.mtl\n" + tri);
        ASSERT_FALSE(r.failed) << r.message;
        expectSoundModel(r.model);
        // The name is kept as written, with its "./", although the file is found through it.
        EXPECT_STREQ(r.model->mtllib, "./b.mtl");
        // Three are the default material plus "two" and "three". Were the first library's "one"
        // still there, the count would be 4.
        ASSERT_EQ(r.model->nmtls, 3u); // the old table released (the sanitizer suite sees a leak)
        EXPECT_STREQ(r.model->mtls[2].name, "three");
    }
    {
        TempDir dir;
        dir.write("sub/keep", "");
        dir.write("a.mtl", first);
        // The model lies in sub and the library one level up, so "../a.mtl" must be resolved from
        // the model's directory.
        const std::string path = dir.write("sub/model.obj", "mtllib ../a.mtl\n" + tri);
        ReadOutcome r;
        // The callback captures nothing and receives a single untyped pointer, so the path and the
        // place for the result travel together in this struct.
        struct Call { const std::string* path; ReadOutcome* r; } call{&path, &r};
        withRecordingHandler(r, [](void* c) {
            auto* call = static_cast<Call*>(c);
            call->r->model = glmReadOBJ(call->path->c_str());
        }, &call);
        ASSERT_FALSE(r.failed) << r.message;
        EXPECT_STREQ(r.model->mtllib, "../a.mtl");
        EXPECT_EQ(r.model->nmtls, 2u);
    }
    // A library line without a name, alone and after a good one. The file may be refused or the
    // line passed over, but the model must stay sound.
    for (const std::string& line : {"mtllib\n"s, "mtllib \n"s, "mtllib m.mtl\nmtllib\n"s}) {
        TempDir dir;
        const std::string mtl = first;
        ReadOutcome r = readObjText(dir, line + tri, &mtl);
        expectAcceptedOrRejected(r, line);
    }
}

TEST(HostileObjMore, OddNumbersReadAndLaterOperationsSurviveThem)
{
    TempDir dir;
    // Mixes forms that number parsers treat differently: an exponent, a bare point, a plus sign,
    // nan, inf, hexadecimal and values beyond the range of float.
    ReadOutcome r = readObjText(dir, "v 1e2 2. +1\nv 3.1+e2 nan inf\nv 1e999 -1e999 -0\nv -nan 0x10 .5\n"
                                     "vn nan 0 0\nvt inf nan\nf 1//1 2//1 3//1 4//1\nf 1 2 2\n");
    ASSERT_FALSE(r.failed) << r.message;
    expectSoundModel(r.model);
    // The first vertex starts at element 3, because indices start at 1 and the three floats of
    // index 0 are unused. The values are checked before the fitting below, which rescales the
    // vertices.
    EXPECT_EQ(r.model->vertices[3], 100);
    EXPECT_EQ(r.model->vertices[4], 2);
    EXPECT_EQ(r.model->vertices[5], 1);
    // Normals, fitting and texture coordinates must not fault on them.
    glmComputeFacetNormals(r.model);
    glmVertexNormals(r.model, 90);
    glmFitUnitCube(r.model);
    glmSphereTexCoords(r.model);
    glmPlanarTexCoords(r.model);
    // Checked again, since the operations above replace normals and texture coordinates along with
    // the indices that refer to them.
    expectSoundModel(r.model);
}

TEST(HostileObjMore, RepeatedCornersSurviveNormalGeneration)
{
    TempDir dir;
    std::string text;
    // Eight points of a grid three wide: vertex 5 is (1, 1) and vertex 8 is (1, 2), so the corners
    // repeated in the faces give triangles without area.
    for (int i = 0; i < 8; ++i) text += "v " + std::to_string(i % 3) + " " + std::to_string(i / 3) + " 0\n";
    ReadOutcome r = readObjText(dir, text + "f 5 8 8 1\nf 2 2 2\nf 1 2 3\n");
    ASSERT_FALSE(r.failed) << r.message;
    expectSoundModel(r.model);
    // A face of n corners gives n - 2 triangles, even when corners repeat: 2 + 1 + 1 = 4. Vertices
    // 1, 2 and 3 lie on one line, so the last face has no area either.
    EXPECT_EQ(r.model->ntris, 4u);
    // Has to precede glmVertexNormals, which averages these facet normals.
    glmComputeFacetNormals(r.model);
    glmVertexNormals(r.model, 45);
    // A second run has to replace the normals and indices of the first, this time with the widest
    // angle.
    glmVertexNormals(r.model, 180);
    expectSoundModel(r.model);
    // Valid normal indices run from 1 to nnorms. A 0 would mean that a corner was left without a
    // normal.
    for (unsigned int t = 0; t < r.model->ntris; ++t)
        for (int k = 0; k < 3; ++k) EXPECT_TRUE(r.model->tris[t].ni[k] >= 1 && r.model->tris[t].ni[k] <= r.model->nnorms);
}

// ---- MTL ----------------------------------------------------------------------

ReadOutcome readLibrary(const TempDir& dir, const std::string& mtl)
{
    // The model is as small as possible, a library line and one vertex, so that the result depends
    // on the library text.
    return readObjText(dir, "mtllib m.mtl\nv 0 0 0\n", &mtl);
}

std::vector<std::string> names(const GlmModel* model)
{
    std::vector<std::string> out;
    // A missing name becomes a visible text, because a std::string must not be built from a null
    // pointer.
    for (unsigned int i = 0; i < model->nmtls; ++i) out.push_back(model->mtls[i].name ? model->mtls[i].name : "(null)");
    return out;
}

// A short property line before a newmtl line must not eat the keyword (a
// number scan that starts on "n" may take it for "nan"), and a newmtl glued
// to a property's numbers is either a material in both passes or in neither.
TEST(HostileMtlMore, NewmtlAfterPropertyNumbersIsCountedAsNamed)
{
    using Names = std::vector<std::string>;
    // An empty alternative means that only the expected list is right. Where newmtl follows
    // numbers on the same line, both readings are listed, with and without the extra material.
    struct Case { std::string text; Names expected, alternative; };
    // In the first rows a property has too few numbers. After "Kd 1 1" a scan for the third skips
    // the line end and meets the "n" of newmtl; if it took that letter, "b" would be lost. The
    // "default" entry leads each list though no library names it.
    const Case cases[] = {
        {"newmtl a\nKd 1 1\nnewmtl b\n", {"default", "a", "b"}, {}},
        {"newmtl a\nKa 1\nnewmtl b\n", {"default", "a", "b"}, {}},
        {"newmtl a\nKs\nnewmtl b\n", {"default", "a", "b"}, {}},
        {"newmtl a\nNs\nnewmtl b\n", {"default", "a", "b"}, {}},
        {"newmtl a\nNs\r\nnewmtl b\r\n", {"default", "a", "b"}, {}},
        {"Ns\nnewmtl b\nKd 1\nillum 2\nnewmtl c\n", {"default", "b", "c"}, {}},
        {"newmtl a\nKd 1 1 1 newmtl extra\n", {"default", "a"}, {"default", "a", "extra"}},
        {"Kd 1 1 1 1 1 newmtl x\nnewmtl y\n", {"default", "y"}, {"default", "x", "y"}},
        {"newmtl a\nKd 1 newmtl b\n", {"default", "a"}, {"default", "a", "b"}},
    };
    for (const Case& c : cases) {
        TempDir dir;
        ReadOutcome r = readLibrary(dir, c.text);
        ASSERT_FALSE(r.failed) << c.text << r.message;
        expectSoundModel(r.model);
        const Names got = names(r.model);
        // Comparing the full list checks order as well as number, so a material counted but never
        // named would show up.
        if (c.alternative.empty()) EXPECT_EQ(got, c.expected) << c.text;
        else EXPECT_TRUE(got == c.expected || got == c.alternative) << c.text << " gave " << got.size() << " materials";
    }
}

} // namespace
