// Hostile and unusual OBJ input: every shape either reads into a sound model
// or fails with the failing function's message and status 1; nothing is
// stored that was not counted, nothing is read beyond a buffer (the
// sanitizer suite runs these too) and nothing hangs.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "glm/glm.h"
#include "support/child.h"
#include "support/files.h"
#include "support/model_checks.h"

namespace {

using namespace std::string_literals;

// Three vertices, ended by a line end and without a face, so that a case can append its own lines;
// vertex indices 1 to 3 are then valid and 4 is the first one out of range.
const std::string tri = "v 0 0 0\nv 1 0 0\nv 0 1 0\n";

// The message names its function: "glmSomething() ...".
void expectRejected(const ReadOutcome& r, const std::string& text)
{
    // The outcome must be whole: a failure reported together with a model, or a null model without
    // a report, fails here. The text serves only to name the case in the output.
    EXPECT_TRUE(r.failed) << text;
    EXPECT_EQ(r.model, nullptr) << text;
    EXPECT_EQ(r.status, 1) << text;
    // A backward search that starts at position 0 can match only there, so the result is 0 just
    // when the message begins with "glm".
    EXPECT_EQ(r.message.rfind("glm", 0), 0u) << r.message;
    EXPECT_NE(r.message.find("()"), std::string::npos) << r.message;
}

// For input where both outcomes are right. What is ruled out is the state between them, such as a
// model whose counts and arrays disagree or a rejection that still hands out a model.
void expectAcceptedOrRejected(const ReadOutcome& r, const std::string& text)
{
    if (r.failed) expectRejected(r, text);
    else expectSoundModel(r.model);
}

TEST(HostileObj, EmptyAndCommentOnlyFilesGiveAnEmptyModel)
{
    // The s suffix makes each entry a std::string, so the list can be walked by reference to
    // std::string.
    for (const std::string& text : {""s, "# only a comment\n"s, "\n\n\n"s, " \n \n"s, "#\n\n# two\n \n"s, "\t\n"s}) {
        TempDir dir;
        ReadOutcome r = readObjText(dir, text);
        // An ASSERT leaves the test at once, which keeps the lines below from following a null
        // model.
        ASSERT_FALSE(r.failed) << r.message;
        expectSoundModel(r.model);
        EXPECT_EQ(r.model->nverts, 0u);
        EXPECT_EQ(r.model->ntris, 0u);
        // A file without any statement still has one group, the "default" that the reader makes
        // itself.
        EXPECT_EQ(r.model->ngrps, 1u);
        EXPECT_STREQ(r.model->grps->name, "default");
    }
}

// Shapes that must read exactly as a reference text does.
TEST(HostileObj, LineEndsAndAMissingLastLineEndChangeNothing)
{
    // Both texts of a case are read with this same library, so a usemtl line that lost or gained a
    // character at its end would no longer find "red" and the models would differ.
    const std::string mtl = "newmtl red\nKd 1 0 0\n";
    struct Case { std::string text, reference; };
    // Each pair differs only in its line ends: none after the last line, CR LF, CR alone, or a
    // mixture. A carriage return kept as text would show in a group or material name.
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
        ReadOutcome reference = readObjText(dir, c.reference, &mtl);
        ASSERT_FALSE(r.failed) << c.text << r.message;
        ASSERT_FALSE(reference.failed) << reference.message;
        expectSoundModel(r.model);
        // The whole models are compared, not just their counts, so a name or an index that changed
        // is seen too.
        EXPECT_EQ(describeModel(r.model), describeModel(reference.model)) << c.text;
    }
}

// Shapes the reader may accept or reject, but must survive.
TEST(HostileObj, OddBytesAndOverlongTokensAreSurvived)
{
    const std::string longToken(200, 'x');
    // The s suffix keeps the bytes after an embedded NUL, where a plain literal would end. The
    // UTF-16 text is split before its digits because "\01" would be read as one octal escape
    // instead of a NUL and a "1".
    const std::string cases[] = {
        "\xEF\xBB\xBFv 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n",                    // byte-order mark
        "\xFF\xFEv\0 \0" "1\0 \0" "2\0 \0" "3\0\n\0"s,                          // UTF-16
        "v 0 0 0\nv 1 0 0\nv 0 1 0\ng na\0me\nf 1\0 2 3\n"s,                   // NUL inside tokens
        tri + "g caf\xE9 \xFC\xDF\nusemtl \xE9t\xE9\nf 1 2 3\n",               // Latin-1
        tri + "#" + longToken + "\nf 1 2 3\n",                                  // long comment
        tri + "g " + longToken + "\nf 1 2 3\n",                                 // long group name
        tri + "f 1" + longToken + " 2 3\n",                                     // first corner glued to text
        tri + "f " + longToken + "\n",
        tri + longToken + "\nf 1 2 3\n",                                        // long unknown keyword
        tri + "f 1/" + std::string(300, '1') + " 2 3\n",
        "v " + std::string(300, '1') + " 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n",   // long number
    };
    for (const std::string& text : cases) {
        TempDir dir;
        ReadOutcome r = readObjText(dir, text);
        // Either result will do, since the point is that tokens of 200 or 300 characters and bytes
        // outside ASCII do not upset the reader.
        expectAcceptedOrRejected(r, text);
    }
}

// A line longer than the reader's 127 characters that hides a keyword: the
// counting and the filling pass must agree on it.
TEST(HostileObj, LongLinesHidingKeywordsReadAlikeInBothPasses)
{
    // With 150 letters before it, the hidden keyword begins beyond character 127 of its line. A
    // reader that takes the line in pieces would meet that keyword in a later piece, where one
    // pass could count a face that the other does not store.
    const std::string pad(150, 'x');
    const std::string mtl = "newmtl red\n";
    // The last two cases sit on the limit. After the g, a blank and 126 letters make 127
    // characters and the line feed is the 128th; with 125 letters the carriage return is the 127th
    // and the line feed again the 128th.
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
        expectAcceptedOrRejected(r, text);
    }
}

// A second statement on the line of a first one may be read or dropped, as long as the space
// reserved for elements matches what is stored.
TEST(HostileObj, KeywordsAfterADataLinesNumbersAreCountedAsStored)
{
    // In the second case the outcome depends on that choice: if "v 4 5 6" is read there are three
    // vertices and the face is valid, if it is dropped there are two and index 3 is out of range.
    // Both pass, a mixture of the two does not.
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

TEST(HostileObj, AMissingCoordinateIsDefined)
{
    TempDir dir;
    // The first line has two numbers, so a reader that looked past the line end for the third
    // would take something from the next line.
    ReadOutcome r = readObjText(dir, "v 1 2\nv 4 5 6\n");
    ASSERT_FALSE(r.failed) << r.message;
    expectSoundModel(r.model);
    ASSERT_EQ(r.model->nverts, 2u);
    // The arrays are counted from 1 with three floats to a vertex: vertex 1 stands at 3 to 5 and
    // vertex 2 at 6 to 8.
    EXPECT_EQ(r.model->vertices[3], 1);
    EXPECT_EQ(r.model->vertices[4], 2);
    // The coordinate not given is 0, neither left over from memory nor borrowed from the next
    // line; elements 6 and 8 show that the second vertex kept its own numbers.
    EXPECT_EQ(r.model->vertices[5], 0);
    EXPECT_EQ(r.model->vertices[6], 4);
    EXPECT_EQ(r.model->vertices[8], 6);
}

TEST(HostileObj, TokensBeginningWithVAreToldApartByTheirSecondCharacter)
{
    for (const std::string& token : {"vp"s, "vx"s, "v1"s}) {
        TempDir dir;
        // The faulty line comes after three good ones, so a model already begun has to be given
        // up.
        ReadOutcome r = readObjText(dir, tri + token + " 1\n");
        expectRejected(r, token);
        EXPECT_EQ(r.message, "glmFirstPass(): Unknown token \"" + token + "\".\n");
    }
    TempDir dir;
    // The second character decides and the third is not looked at, so "vtx" reads as a texture
    // coordinate.
    ReadOutcome r = readObjText(dir, "vtx 0.5 0.25\n");
    ASSERT_FALSE(r.failed) << r.message;
    EXPECT_EQ(r.model->nuvs, 1u);
    // Texture coordinates are counted from 1 too, two floats each, so the first stands at 2 and 3.
    // Both values are exact in a float, which allows a comparison without tolerance.
    EXPECT_EQ(r.model->uvs[2], 0.5f);
    EXPECT_EQ(r.model->uvs[3], 0.25f);
}

TEST(HostileObj, FacesOfFewerThanThreeCornersGiveNoTriangle)
{
    // The texts without a line end stop in the middle of a face at the end of the file; "f\nf\n"
    // has a keyword where the first corner would be.
    for (const std::string& face : {"f\n"s, "f 1\n"s, "f 1 2\n"s, "f"s, "f 1 2"s, "f 1//1\n"s, "f\nf\n"s}) {
        TempDir dir;
        // The normal line gives "f 1//1" a valid normal index, so that only the number of corners
        // is in question.
        ReadOutcome r = readObjText(dir, "vn 0 0 1\n" + tri + face);
        expectAcceptedOrRejected(r, face);
        if (r.model) { EXPECT_EQ(r.model->ntris, 0u) << face; }
    }
}

TEST(HostileObj, IndicesOutsideTheirArraysAreRejected)
{
    // One normal and one texture coordinate: for these, 1 and -1 are the only valid indices, while
    // vertices go up to 3.
    const std::string withAll = tri + "vn 0 0 1\nvt 0 0\n";
    // The large numbers must not wrap round into the valid range: 2147483648 is one more than a
    // 32-bit int holds, and -2147483648 has no positive counterpart in one. Index 0 is invalid
    // because counting starts at 1, and -4 among three vertices comes to 3 + 1 - 4 = 0.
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

TEST(HostileObj, NegativeIndicesCountBackFromTheLastElementReadSoFar)
{
    TempDir dir;
    // A negative index n stands for count + 1 + n at the place of its line. For the first face
    // there are three vertices, so -3 is 1; after "v 5 5 5" there are four, so -4 is 1 and -1 is
    // 4. Resolved only at the end of the file, the first face would move up by one vertex.
    ReadOutcome r = readObjText(dir, tri + "vn 0 0 1\nvt 0 0\nvt 1 1\nf -3/-2/-1 -2/-1/-1 -1/-1/-1\nv 5 5 5\nf -4 -3 -1\n");
    ASSERT_FALSE(r.failed) << r.message;
    expectSoundModel(r.model);
    ASSERT_EQ(r.model->ntris, 2u);
    const GlmTriangle& a = r.model->tris[0];
    EXPECT_EQ(a.vi[0], 1u); EXPECT_EQ(a.vi[1], 2u); EXPECT_EQ(a.vi[2], 3u);
    EXPECT_EQ(a.ti[0], 1u); EXPECT_EQ(a.ti[1], 2u); EXPECT_EQ(a.ti[2], 2u);
    EXPECT_EQ(a.ni[0], 1u); EXPECT_EQ(a.ni[2], 1u);
    const GlmTriangle& b = r.model->tris[1];
    EXPECT_EQ(b.vi[0], 1u); EXPECT_EQ(b.vi[1], 2u); EXPECT_EQ(b.vi[2], 4u);
}

TEST(HostileObj, MixedCornerFormsAreDefinedOrRejected)
{
    // The indices that the faces below give are in range here, so a rejection can only come from
    // the way the corner forms are mixed or left unfinished.
    const std::string withAll = tri + "vn 0 0 1\nvt 0 0\n";
    for (const std::string& face : {"f 1/1/1 2 3//1\n"s, "f 1 2/1 3/1/1\n"s, "f 1//1 2/1/1 3\n"s,
                                   "f 1/1 2//1 3/1/1 1\n"s, "f 1/1/1 2/1/1 3/1/1 1/1 2//1\n"s, "f 1/ 2/ 3/\n"s, "f 1// 2// 3//\n"s}) {
        TempDir dir;
        ReadOutcome r = readObjText(dir, withAll + face);
        expectAcceptedOrRejected(r, face);
    }
}

TEST(HostileObj, LongFacesAreFannedWhereverTheirCornersStand)
{
    std::string vertices, oneLine = "f", split = "f";
    for (int i = 1; i <= 936; ++i) {
        vertices += "v " + std::to_string(i) + " 0 0\n";
        oneLine += " " + std::to_string(i);
        // A line end goes before every corner whose number is divisible by 7, so the split face
        // runs over many lines that begin with a bare number.
        split += (i % 7 ? " " : "\n") + std::to_string(i);
    }
    TempDir dir;
    ReadOutcome a = readObjText(dir, vertices + oneLine + "\n");
    ReadOutcome b = readObjText(dir, vertices + split + "\n");
    ASSERT_FALSE(a.failed) << a.message;
    ASSERT_FALSE(b.failed) << b.message;
    expectSoundModel(a.model);
    // A face of n corners is fanned into n - 2 triangles, here 936 - 2 = 934. Triangle k, counted
    // from 0, has the corners 1, k + 2 and k + 3, which for 933 gives 1, 935 and 936.
    ASSERT_EQ(a.model->ntris, 934u);
    EXPECT_EQ(a.model->tris[933].vi[0], 1u);
    EXPECT_EQ(a.model->tris[933].vi[1], 935u);
    EXPECT_EQ(a.model->tris[933].vi[2], 936u);
    EXPECT_EQ(describeModel(a.model), describeModel(b.model));
}

TEST(HostileObj, GroupLinesAloneTwiceOrNamedDefault)
{
    TempDir dir;
    ReadOutcome r = readObjText(dir, tri + "g\nf 1 2 3\ng\nf 1 2 3\ng default\nf 1 2 3\ng\n");
    ASSERT_FALSE(r.failed) << r.message;
    expectSoundModel(r.model);
    EXPECT_EQ(r.model->ntris, 3u);
    // A group's name keeps the blank after the g, so "g default" makes " default", a group apart
    // from the reader's own "default".
    const GlmGroup* named = glmLookupGroup(r.model, " default");
    ASSERT_NE(named, nullptr);
    // The two faces under a bare g go to one shared group, which leaves a single triangle for this
    // one.
    EXPECT_EQ(named->ntris, 1u);
    EXPECT_EQ(r.model->ngrps, 3u); // "default", the bare g, " default"
}

TEST(HostileObj, UnknownOrMissingMaterialsFallBackToTheDefault)
{
    const std::string mtl = "newmtl red\nKd 1 0 0\n";
    struct Case { std::string text; bool withLibrary; };
    // The name is missing from the table, missing from the line, or there is no table at all. The
    // cases without a library have no mtllib line either, so no file fails to open.
    const Case cases[] = {
        {"mtllib m.mtl\n" + tri + "g a\nusemtl blue\nf 1 2 3\n", true},
        {"mtllib m.mtl\n" + tri + "g a\nusemtl\nf 1 2 3\n", true},
        {tri + "g a\nusemtl red\nf 1 2 3\n", false},
        {tri + "g a\nusemtl\nf 1 2 3\n", false},
    };
    for (const Case& c : cases) {
        TempDir dir;
        ReadOutcome r = readObjText(dir, c.text, c.withLibrary ? &mtl : nullptr);
        ASSERT_FALSE(r.failed) << c.text << r.message;
        expectSoundModel(r.model);
        const GlmGroup* a = glmLookupGroup(r.model, " a");
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->material, 0u) << c.text;
    }
}

TEST(HostileObj, AMissingMaterialLibraryIsRejected)
{
    TempDir dir;
    ReadOutcome r = readObjText(dir, "mtllib absent.mtl\n" + tri);
    expectRejected(r, "absent");
    // The name is joined to the directory of the model, and the message shows the joined path.
    EXPECT_EQ(r.message, "glmReadMTL() failed: can't open material file \"" + dir.path("absent.mtl") + "\".\n");
}

TEST(HostileObj, MaterialLibraryNamesAreJoinedUnchangedAndTheLastWins)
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
        EXPECT_STREQ(r.model->mtllib, "./b.mtl");
        // "default" and the two materials of the second library; had the tables been joined, "one"
        // would be counted as well.
        ASSERT_EQ(r.model->nmtls, 3u); // the old table released (the sanitizer suite sees a leak)
        EXPECT_STREQ(r.model->mtls[2].name, "three");
    }
    {
        TempDir dir;
        dir.write("sub/keep", "");
        dir.write("a.mtl", first);
        const std::string path = dir.write("sub/model.obj", "mtllib ../a.mtl\n" + tri);
        ReadOutcome r;
        // The callback is a lambda without captures, passed with a plain pointer, so the path and
        // the place for the result travel in this struct.
        struct Call { const std::string* path; ReadOutcome* r; } call{&path, &r};
        withRecordingHandler(r, [](void* c) {
            auto* call = static_cast<Call*>(c);
            call->r->model = glmReadOBJ(call->path->c_str());
        }, &call);
        ASSERT_FALSE(r.failed) << r.message;
        EXPECT_STREQ(r.model->mtllib, "../a.mtl");
        EXPECT_EQ(r.model->nmtls, 2u);
    }
    // Without a name, the next thing in the text is the first vertex line; the reader may refuse
    // the line or go on, but the model it gives must be sound.
    for (const std::string& line : {"mtllib\n"s, "mtllib \n"s, "mtllib m.mtl\nmtllib\n"s}) {
        TempDir dir;
        const std::string mtl = first;
        ReadOutcome r = readObjText(dir, line + tri, &mtl);
        expectAcceptedOrRejected(r, line);
    }
}

TEST(HostileObj, OddNumbersReadAndLaterOperationsSurviveThem)
{
    TempDir dir;
    // The first vertex has unusual but valid spellings: 1e2, a trailing point and a plus sign. The
    // others bring overflow, nan and inf into the arrays, and the last face repeats a corner.
    ReadOutcome r = readObjText(dir, "v 1e2 2. +1\nv 3.1+e2 nan inf\nv 1e999 -1e999 -0\nv -nan 0x10 .5\n"
                                     "vn nan 0 0\nvt inf nan\nf 1//1 2//1 3//1 4//1\nf 1 2 2\n");
    ASSERT_FALSE(r.failed) << r.message;
    expectSoundModel(r.model);
    // Only the first vertex is compared by value, since a nan is not even equal to itself.
    EXPECT_EQ(r.model->vertices[3], 100);
    EXPECT_EQ(r.model->vertices[4], 2);
    EXPECT_EQ(r.model->vertices[5], 1);
    // Normals, fitting and texture coordinates must not fault on them.
    glmComputeFacetNormals(r.model);
    // The facet normals come first because the vertex normals are built from them.
    glmVertexNormals(r.model, 90);
    glmFitUnitCube(r.model);
    glmSphereTexCoords(r.model);
    glmPlanarTexCoords(r.model);
    expectSoundModel(r.model);
}

TEST(HostileObj, RepeatedCornersSurviveNormalGeneration)
{
    TempDir dir;
    std::string text;
    // Eight points on a grid three wide: vertex 1 is (0,0), vertex 5 is (1,1) and vertex 8 is
    // (1,2).
    for (int i = 0; i < 8; ++i) text += "v " + std::to_string(i % 3) + " " + std::to_string(i / 3) + " 0\n";
    // The first face becomes the triangles 5 8 8 and 5 8 1, and only the second has an area. 2 2 2
    // is a single point, and 1 2 3 lie on one line because their y is 0.
    ReadOutcome r = readObjText(dir, text + "f 5 8 8 1\nf 2 2 2\nf 1 2 3\n");
    ASSERT_FALSE(r.failed) << r.message;
    expectSoundModel(r.model);
    EXPECT_EQ(r.model->ntris, 4u);
    glmComputeFacetNormals(r.model);
    glmVertexNormals(r.model, 45);
    glmVertexNormals(r.model, 180);
    expectSoundModel(r.model);
    // Triangles without an area need valid normal indices as well, counted from 1 up to and
    // including nnorms.
    for (unsigned int t = 0; t < r.model->ntris; ++t)
        for (int k = 0; k < 3; ++k) EXPECT_TRUE(r.model->tris[t].ni[k] >= 1 && r.model->tris[t].ni[k] <= r.model->nnorms);
}

TEST(HostileObj, PointsLinesObjectsAndSmoothingChangeNothing)
{
    TempDir dir;
    ReadOutcome r = readObjText(dir, tri + "p 1 2\nl 1 2 3\no thing\ns 1\ns off\nf 1 2 3\n");
    ReadOutcome reference = readObjText(dir, tri + "f 1 2 3\n");
    ASSERT_FALSE(r.failed) << r.message;
    EXPECT_EQ(describeModel(r.model), describeModel(reference.model));
    // Vertices are kept even when only a point statement uses them.
    ReadOutcome points = readObjText(dir, tri + "p 1 2 3\n");
    ASSERT_FALSE(points.failed);
    EXPECT_EQ(points.model->nverts, 3u);
    EXPECT_EQ(points.model->ntris, 0u);
}

// Without a handler the rejection ends the process, as the default has it.
TEST(HostileObj, WithoutAHandlerARejectionEndsTheProcessWithStatusOne)
{
    TempDir dir;
    const std::string path = dir.write("bad.obj", tri + "f 1 2 9\n");
    // The call does not return, so it runs in a child process; made here it would end the whole
    // test run.
    const ChildResult child = runInChild([&] { glmReadOBJ(path.c_str()); });
    EXPECT_TRUE(child.exited);
    EXPECT_EQ(child.status, 1);
    // Both streams are joined because the test asks for the message, not for the stream it goes
    // to.
    EXPECT_EQ((child.out + child.err).rfind("glm", 0), 0u) << child.out << child.err;
}

} // namespace
