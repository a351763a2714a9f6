// Hostile and unusual OBJ and MTL input: every shape that has broken readers
// of these formats before is read soundly or rejected with a message; texts
// that must read exactly as a reference text does; lines longer than a
// fixed buffer would hold; indices in the texture and normal slots; and the
// operations after reading (normals, fitting, texture coordinates) on what a
// hostile file leaves. Every model is checked whole, and the sanitizer suite
// runs these too.
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "glm/glm.h"
#include "support/child.h"
#include "support/files.h"
#include "support/model_checks.h"
#include "support/models.h"

namespace {

using namespace std::string_literals;

using Check = std::function<void(const GlmModel&)>;

const std::string kTriangle = "v 0 0 0\nv 1 0 0\nv 0 1 0\n";
// A model reads this as three materials: the default at index 0, red at 1 and blue at 2. The
// material checks below rely on those numbers.
const std::string kLibrary = "newmtl red\nKd 1 0 0\nnewmtl blue\nKd 0 0 1\n";

// A count of zero or less gives an empty string.
std::string repeat(const std::string& text, int times)
{
    std::string result;
    for (int i = 0; i < times; i++) result += text;
    return result;
}

// An accepted input: read without fault, every stored index valid, plus
// what check expects; out is everything printed on standard output.
struct Accepted {
    // Shown by SCOPED_TRACE when a check fails. The leading number ties the row to the numbered
    // group of shapes it belongs to.
    const char* entry;
    std::string obj;
    std::string mtl;  // written as lib.mtl beside the model when not empty
    // May be empty; expectAccepted then stops at the general soundness check.
    Check check;
    // The default demands a silent read. A failed material lookup prints a line here yet still
    // counts as accepted, so those rows pass lookupMessage(). Standard error must be empty in
    // either case.
    std::string out = "";
};

// A rejected input: exit status 1 and a message that begins with prefix on
// the stream that the failure uses.
struct Rejected {
    const char* entry;
    std::string obj;
    std::string prefix;
    // False selects standard error. The rows about unknown tokens set it, because that failure
    // reports on standard output.
    bool onStdout = false;
};

// Reads the same file twice. The first read runs in a child process, where a crash or an exit
// becomes an ordinary test failure and the output can be compared; the second runs here, because
// the checks need the model in this process.
void expectAccepted(const Accepted& c)
{
    SCOPED_TRACE(c.entry);
    TempDir dir;
    if (!c.mtl.empty()) dir.write("lib.mtl", c.mtl);
    const std::string path = dir.write("model.obj", c.obj);
    // The child also releases the model, so a fault while freeing it shows up as a signal or a bad
    // status too.
    const ChildResult child = runInChild([&] { glmReleaseModel(glmReadOBJ(path.c_str())); });
    // ASSERT returns from this helper, so an input that brings down the child is not read again in
    // the test process. The caller's loop then goes on to the next case.
    ASSERT_TRUE(child.exited) << "signal " << child.signal;
    ASSERT_EQ(child.status, 0) << child.out << child.err;
    EXPECT_EQ(child.out, c.out);
    EXPECT_EQ(child.err, "");

    ModelPtr model(glmReadOBJ(path.c_str()));
    ASSERT_NE(model, nullptr);
    expectSound(*model);
    if (c.check) c.check(*model);
}

// Reads in a child process only, because a rejected file ends the process with status 1. kLibrary
// is written for each row, so the absent.mtl row fails on the name it asks for and not because the
// directory holds no library.
void expectRejected(const Rejected& c)
{
    SCOPED_TRACE(c.entry);
    TempDir dir;
    dir.write("lib.mtl", kLibrary);
    const std::string path = dir.write("model.obj", c.obj);
    const ChildResult child = runInChild([&] { glmReadOBJ(path.c_str()); });
    ASSERT_TRUE(child.exited) << "signal " << child.signal;
    EXPECT_EQ(child.status, 1);
    const std::string& message = c.onStdout ? child.out : child.err;
    // rfind with position 0 can match only at the start, which makes this a test for a prefix. A
    // row can then leave out parts that vary, such as the path of the temporary directory.
    EXPECT_EQ(message.rfind(c.prefix, 0), 0u) << message;
    EXPECT_EQ(message.back(), '\n');
    // The first line end has to be the last character, so a message followed by a second line
    // fails.
    EXPECT_EQ(message.find('\n'), message.size() - 1) << "one message line";
}

// Takes an index as a face stores it, counted from 1. The arrays keep an unused element 0, so
// vertex 1 lies at floats 3 to 5 and vertex 2 at 6 to 8.
std::vector<float> vertex(const GlmModel& model, unsigned int i)
{
    return {model.vertices[3 * i], model.vertices[3 * i + 1], model.vertices[3 * i + 2]};
}

// Copies a triangle's vi, ti or ni into a vector, so that one EXPECT_EQ compares the three corners
// and prints them all on failure.
std::vector<unsigned int> corners(const unsigned int (&indices)[3]) { return {indices[0], indices[1], indices[2]}; }

// Returns four floats, so the expected values list the fourth component, 1 in the cases below,
// after the three that the library text sets.
std::vector<float> rgb(const float* colour) { return {colour[0], colour[1], colour[2], colour[3]}; }

// Builds a check that captures its arguments by value, since it runs long after this call has
// returned. Group names are compared in order, the newest first and "default" last, and each keeps
// the blank that followed the g: "g last" gives " last".
Check counts(unsigned int nverts, unsigned int ntris, std::vector<std::string> groups = {"default"})
{
    return [=](const GlmModel& model) {
        EXPECT_EQ(model.nverts, nverts);
        EXPECT_EQ(model.ntris, ntris);
        EXPECT_EQ(groupNames(model), groups);
    };
}

// The text printed when usemtl names an unknown material, compared in full, so the two blanks
// after the colon matter. The read goes on afterwards and the group gets material 0.
std::string lookupMessage(const std::string& name)
{
    return "glmFindMaterial():  can't find material \"" + name + "\".\n";
}

TEST(HostileObj, AcceptedShapes)
{
    const std::string longWord = repeat("abcdefghij", 20);  // 200 characters
    // One face line with corners 1 to 936. Split into a fan, n corners give n - 2 triangles, hence
    // the 934 expected below.
    const std::string corners936 = [] {
        std::string face = "f";
        for (int i = 1; i <= 936; i++) face += " " + std::to_string(i);
        return face + "\n";
    }();
    // The vertices that face needs: with fewer than 936 of them its last corners would be out of
    // range and the file rejected.
    std::string manyVertices;
    for (int i = 0; i < 936; i++) manyVertices += "v " + std::to_string(i) + " 0 0\n";

    // Each row is written to a temporary directory of its own, so no row sees another's library.
    // Texts holding a NUL are built with an explicit length, since a plain conversion from the
    // literal would stop at the first NUL.
    const Accepted cases[] = {
        // 1. Empty and content-free files.
        {"1 empty file", "", "", counts(0, 0)},
        {"1 comments and blank lines", "# one\n\n \n\t\n#\n", "", counts(0, 0)},
        {"1 a single blank", " ", "", counts(0, 0)},
        // 2. No line end after the last line.
        {"2 last f", kTriangle + "f 1 2 3", "", counts(3, 1)},
        {"2 last g", kTriangle + "g last", "", counts(3, 0, {" last", "default"})},
        {"2 last usemtl", "mtllib lib.mtl\n" + kTriangle + "usemtl blue", kLibrary,
         [](const GlmModel& m) { EXPECT_EQ(m.grps->material, 2u); }},
        // 3. Line ends of every kind.
        {"3 lone CR", "v 0 0 0\rv 1 0 0\rv 0 1 0\rg a b\rf 1 2 3\r", "", counts(3, 1, {" a b", "default"})},
        {"3 mixed line ends", "v 0 0 0\r\nv 1 0 0\nv 0 1 0\rg a\r\nf 1\r\n2\r3\n", "", counts(3, 1, {" a", "default"})},
        {"3 CR LF names", "mtllib lib.mtl\r\n" + kTriangle + "usemtl red\r\ng x\r\n", kLibrary,
         [](const GlmModel& m) {
             // A carriage return left on the end of the name would fail this comparison, and the
             // library could not have been opened either.
             EXPECT_STREQ(m.mtllib, "lib.mtl");
             EXPECT_EQ(groupNames(m), (std::vector<std::string>{" x", "default"}));
             // usemtl comes before g x in the text, so the expected 1 shows that the material in
             // force carries over to a group started later.
             EXPECT_EQ(m.grps->material, 1u);
         }},
        // 4. Byte-order mark, NUL bytes, Latin-1.
        {"4 byte-order mark", "\xEF\xBB\xBFv 1 2 3\n", "", [](const GlmModel& m) { EXPECT_EQ(vertex(m, 1), (std::vector<float>{1, 2, 3})); }},
        {"4 NUL inside a group name", kTriangle + std::string("g a\0b\nf 1 2 3\ng a\0c\nf 1 2 3\n", 28), "",
         counts(3, 2, {" a", "default"})},
        {"4 NUL inside numbers", std::string("v 1\0 2 3\nv 4 \0 5\n", 18), "",
         [](const GlmModel& m) {
             // The NUL ends the line for the number scan: after the 1 nothing more is read, so y
             // and z become 0 although a 2 and a 3 follow. The next line still starts afresh.
             EXPECT_EQ(vertex(m, 1), (std::vector<float>{1, 0, 0}));
             EXPECT_EQ(vertex(m, 2), (std::vector<float>{4, 0, 0}));
         }},
        {"4 Latin-1 bytes", kTriangle + "g caf\xe9\nf 1 2 3\n# \xff\xfe\n", "", counts(3, 1, {" caf\xe9", "default"})},
        // 5. Tokens of 128 characters and more.
        {"5 long comment", "#" + longWord + "\n" + kTriangle, "", counts(3, 0)},
        {"5 long group name", kTriangle + "g " + longWord + "\nf 1 2 3\n", "", counts(3, 1, {" " + longWord, "default"})},
        {"5 first corner glued to 200 characters", kTriangle + "f 1" + longWord + " 2 3\n", "",
         [](const GlmModel& m) { EXPECT_EQ(corners(m.tris[0].vi), (std::vector<unsigned int>{1, 2, 3})); }},
        // 6. Long lines that hide a keyword.
        {"6 long g line", kTriangle + "g " + longWord + " f 1 2 3\n", "", counts(3, 0, {" " + longWord + " f 1 2 3", "default"})},
        {"6 long comment line", "# " + longWord + " v 1 2 3\n", "", counts(0, 0)},
        {"6 long usemtl line", kTriangle + "usemtl " + longWord + " f 1 2 3\n", "", counts(3, 0), lookupMessage("f")},
        {"6 long mtllib line", "mtllib " + longWord + " lib.mtl f 1 2 3\n", kLibrary,
         [](const GlmModel& m) {
             // When several words follow the keyword, the second one is the name: the
             // 200-character word is passed over and lib.mtl is taken, not the 3 at the end. The
             // usemtl row above looks up "f" for the same reason.
             EXPECT_STREQ(m.mtllib, "lib.mtl");
             // The default material plus red and blue.
             EXPECT_EQ(m.nmtls, 3u);
             // The "f 1 2 3" at the end of the mtllib line must not be read as a face. No vertices
             // exist here, so reading it as one would also reject the file.
             EXPECT_EQ(m.ntris, 0u);
         }},
        // 7. A keyword after a data line's numbers is no keyword.
        {"7 face after vertex numbers", "v 1 2 3 f 1 1 1\n", "", counts(1, 0)},
        {"7 group after texture numbers", "vt 0 0 g x\n", "", [](const GlmModel& m) { EXPECT_EQ(m.ngrps, 1u); }},
        {"7 usemtl after normal numbers", "vn 0 0 1 usemtl x\n", "", [](const GlmModel& m) { EXPECT_EQ(m.nnorms, 1u); }},
        // 8. A number missing.
        {"8 v 1 2", "v 1 2\nvt 5\nvn\n", "",
         [](const GlmModel& m) {
             // A missing number is 0 and is never taken from the following line. Texture
             // coordinates hold two floats each after the unused element 0, so the first starts at
             // uvs[2]; the first normal starts at normals[3].
             EXPECT_EQ(vertex(m, 1), (std::vector<float>{1, 2, 0}));
             EXPECT_EQ(m.uvs[2], 5.0f);
             EXPECT_EQ(m.uvs[3], 0.0f);
             EXPECT_EQ(m.normals[3], 0.0f);
         }},
        // 9. Texture coordinates by their first two characters.
        {"9 vtx", "vtx 0.5 0.25\n", "", [](const GlmModel& m) {
             // The third character of the keyword is ignored, so this counts and reads as a vt
             // line.
             EXPECT_EQ(m.nuvs, 1u);
             EXPECT_EQ(m.uvs[2], 0.5f);
         }},
        // 10. Faces of fewer than three corners take nothing that follows.
        {"10 f alone", kTriangle + "f\nf 2 3 1\n", "", [](const GlmModel& m) {
             // The lone f yields no triangle and must not take the corners of the face after it;
             // otherwise the count would be wrong or the corners shifted.
             ASSERT_EQ(m.ntris, 1u);
             EXPECT_EQ(corners(m.tris[0].vi), (std::vector<unsigned int>{2, 3, 1}));
         }},
        {"10 f 1 and f 1 2", kTriangle + "f 1\nf 1 2\ng after\nf 3 2 1\n", "", counts(3, 1, {" after", "default"})},
        {"10 f as the last token", kTriangle + "f 1 2 3\nf", "", counts(3, 1)},
        // 12. Relative indices.
        {"12 f -3 -2 -1", kTriangle + "f -3 -2 -1\n", "", [](const GlmModel& m) {
             // A negative index counts back from the vertices read so far: with three of them, -3
             // becomes 3 + 1 - 3 = 1.
             EXPECT_EQ(corners(m.tris[0].vi), (std::vector<unsigned int>{1, 2, 3}));
         }},
        // 14. Mixed forms: what the first corner's form gives, 0 where a corner lacks it.
        {"14 mixed forms", kTriangle + "vt 0 0\nvt 1 0\nvt 0 1\nvn 0 0 1\nvn 0 1 0\nvn 1 0 0\nf 1/1/1 2 3//3\n", "",
         [](const GlmModel& m) {
             // Corner 1/1/1 fills the three slots, plain 2 leaves its texture and normal slots 0,
             // and 3//3 leaves only the texture slot 0. A stored 0 therefore means that the corner
             // has no such index.
             EXPECT_EQ(corners(m.tris[0].vi), (std::vector<unsigned int>{1, 2, 3}));
             EXPECT_EQ(corners(m.tris[0].ti), (std::vector<unsigned int>{1, 0, 0}));
             EXPECT_EQ(corners(m.tris[0].ni), (std::vector<unsigned int>{1, 0, 3}));
         }},
        // 15. Long faces.
        {"15 936 corners on one line", manyVertices + corners936, "", counts(936, 934)},
        {"15 corners over several lines", kTriangle + "v 1 1 0\nf 1\n2\n\n3\n4\n", "", [](const GlmModel& m) {
             // A face runs on over line ends, blank lines included, until something other than a
             // corner follows. Corners 1 2 3 4 become the fan (1,2,3) and (1,3,4), with the first
             // corner shared.
             ASSERT_EQ(m.ntris, 2u);
             EXPECT_EQ(corners(m.tris[1].vi), (std::vector<unsigned int>{1, 3, 4}));
         }},
        // 16. Repeated corners.
        {"16 f 5 8 8 1", repeat("v 0 0 0\n", 8) + "f 5 8 8 1\n", "", [](const GlmModel& m) {
             // Repeated corners are kept: the fan gives (5,8,8), which has no area, and then
             // (5,8,1). Dropping the first would change the triangle count that callers see.
             ASSERT_EQ(m.ntris, 2u);
             EXPECT_EQ(corners(m.tris[0].vi), (std::vector<unsigned int>{5, 8, 8}));
             EXPECT_EQ(corners(m.tris[1].vi), (std::vector<unsigned int>{5, 8, 1}));
         }},
        // 17. Group lines without a name, twice, and "default".
        {"17 g alone twice and g default", kTriangle + "g\nf 1 2 3\ng\nf 1 2 3\ng default\n", "",
         counts(3, 2, {" default", "", "default"})},
        // 18. usemtl that finds nothing.
        {"18 usemtl unknown", "mtllib lib.mtl\ng a\nusemtl green\n", kLibrary,
         [](const GlmModel& m) { EXPECT_EQ(m.grps->material, 0u); }, lookupMessage("green")},
        {"18 usemtl empty", "mtllib lib.mtl\nusemtl red\nusemtl\n", kLibrary,
         [](const GlmModel& m) { EXPECT_EQ(m.grps->material, 0u); }, lookupMessage("")},
        {"18 usemtl without mtllib", "usemtl red\n", "", [](const GlmModel& m) { EXPECT_EQ(m.grps->material, 0u); },
         lookupMessage("red")},
        // 20. Library names joined unchanged; the last one wins.
        {"20 ./ and twice", "mtllib ./lib.mtl\nmtllib lib.mtl\nusemtl only\n", "newmtl only\n",
         [](const GlmModel& m) {
             // Both lines name the same file, so it is read twice. The second read has to replace
             // the first: adding to it would give three materials instead of the default and
             // "only".
             EXPECT_STREQ(m.mtllib, "lib.mtl");
             ASSERT_EQ(m.nmtls, 2u);
             EXPECT_STREQ(m.mtls[1].name, "only");
             EXPECT_EQ(m.grps->material, 1u);
         }},
        // 21. Numbers of every spelling.
        {"21 number spellings", "v 1e2 2. +1\nv 3.1+e2 5 6\nv nan inf 1e999\nv -1e999 1e-999 -0\n", "",
         [](const GlmModel& m) {
             // An exponent, a point without decimals and a leading plus sign are all accepted.
             EXPECT_EQ(vertex(m, 1), (std::vector<float>{100, 2, 1}));
             EXPECT_EQ(vertex(m, 2), (std::vector<float>{3.1f, 0, 0}));  // reading stops where a number fails
             // A NaN is unequal to itself, so it needs isnan instead of a vector comparison.
             // Vertex 3 starts at float 9, and its third number, 1e999, overflows to infinity.
             EXPECT_TRUE(std::isnan(m.vertices[9]));
             EXPECT_EQ(m.vertices[10], INFINITY);
             EXPECT_EQ(m.vertices[11], INFINITY);
             // 1e-999 underflows to 0. Since -0 == 0, this comparison says nothing about the sign
             // of the last number.
             EXPECT_EQ(vertex(m, 4), (std::vector<float>{-INFINITY, 0, 0}));
         }},
        // 22. Points and the lines the model does not keep.
        {"22 points, lines, objects, smoothing", kTriangle + "p 1 2 3\nl 1 2\no thing\ns 1\ns off\n", "", counts(3, 0)},
    };
    for (const Accepted& c : cases) expectAccepted(c);
}

TEST(HostileObj, RejectedShapes)
{
    // In the UTF-16 row the literal is split before the digits, because "\01" would be read as one
    // octal escape. The row of a hundred digits checks just the first three of the index, so the
    // message may shorten a long number. In "relative to what came before" one vertex has been
    // read when the face appears, so -2 falls before the first, and the vertex after it does not
    // help.
    const Rejected cases[] = {
        {"4 UTF-16 text", std::string("v\0 \0" "1\0 \0" "2\0\n\0", 12), "glmFirstPass(): Unknown token \"v", true},
        {"9 vp", "vp 1\n", "glmFirstPass(): Unknown token \"vp\".\n", true},
        {"9 vx", "v 0 0 0\nvx\n", "glmFirstPass(): Unknown token \"vx\".\n", true},
        {"11 index 0", kTriangle + "f 0 1 2\n", "glmReadOBJ() failed: vertex index 0 out of range"},
        {"11 beyond the count", kTriangle + "f 1 2 4\n", "glmReadOBJ() failed: vertex index 4 out of range"},
        {"11 2147483647", kTriangle + "f 1 2 2147483647\n", "glmReadOBJ() failed: vertex index 2147483647 out of range"},
        {"11 2147483648", kTriangle + "f 1 2 2147483648\n", "glmReadOBJ() failed: vertex index 2147483648 out of range"},
        {"11 99999999999", kTriangle + "f 99999999999 1 2\n", "glmReadOBJ() failed: vertex index 99999999999 out of range"},
        {"11 a hundred digits", kTriangle + "f 1 2 " + repeat("9", 100) + "\n", "glmReadOBJ() failed: vertex index 999"},
        {"11 -99999999999", kTriangle + "f 1 2 -99999999999\n", "glmReadOBJ() failed: vertex index -99999999999 out of range"},
        {"12 f -4", kTriangle + "f -4 -2 -1\n", "glmReadOBJ() failed: vertex index -4 out of range"},
        {"12 relative to what came before", "v 0 0 0\nf -1 -1 -2\nv 1 1 1\n", "glmReadOBJ() failed: vertex index -2 out of range"},
        {"13 texture index with none in the file", kTriangle + "f 1/1 2/1 3/1\n",
         "glmReadOBJ() failed: texture coordinate index 1 out of range"},
        {"13 normal index beyond the count", kTriangle + "vn 0 0 1\nf 1//1 2//1 3//2\n",
         "glmReadOBJ() failed: normal index 2 out of range"},
        {"13 texture index beyond the count", kTriangle + "vt 0 0\nvn 0 0 1\nf 1/1/1 2/2/1 3/1/1\n",
         "glmReadOBJ() failed: texture coordinate index 2 out of range"},
        {"19 mtllib absent.mtl", "mtllib absent.mtl\n", "glmReadMTL() failed: can't open material file \""},
        {"20 mtllib empty", "mtllib\n", "glmReadMTL() failed: can't open material file \""},
    };
    for (const Rejected& c : cases) expectRejected(c);
}

TEST(HostileObj, RejectionsNameTheFileTheLineAndTheIndex)
{
    TempDir dir;
    const std::string path = dir.write("bad.obj", kTriangle + "# two\r\n\rf 1 2\n 99999999999\n");
    const ChildResult child = runInChild([&] { glmReadOBJ(path.c_str()); });
    EXPECT_EQ(child.status, 1);
    // Compared in full, so the wording, the path and the final line end are all fixed by this
    // test.
    EXPECT_EQ(child.err, "glmReadOBJ() failed: vertex index 99999999999 out of range in data file \"" + path + "\", line 7.\n");
}

// ---- MTL ----------------------------------------------------------------------


// The message names its function: "glmSomething() ...".
void expectRejected(const ReadOutcome& r, const std::string& text)
{
    // This overload judges a read made in the test process, where the failure is recorded in the
    // outcome instead of ending the program.
    EXPECT_TRUE(r.failed) << text;
    EXPECT_EQ(r.model, nullptr) << text;
    EXPECT_EQ(r.status, 1) << text;
    EXPECT_EQ(r.message.rfind("glm", 0), 0u) << r.message;
    EXPECT_NE(r.message.find("()"), std::string::npos) << r.message;
}

// For shapes where either result will do. It still rules out the states between: a rejection needs
// its status and message, and an accepted model has to be sound.
void expectAcceptedOrRejected(const ReadOutcome& r, const std::string& text)
{
    if (r.failed) expectRejected(r, text);
    else expectSoundModel(r.model);
}

// Shapes that must read exactly as a reference text does.
TEST(HostileObj, LineEndsAndAMissingLastLineEndChangeNothing)
{
    // The rows that name m.mtl use this library. It is passed for the others as well, which do not
    // refer to it.
    const std::string mtl = "newmtl red\nKd 1 0 0\n";
    struct Case { std::string text, reference; };
    // Within a pair the texts differ only in their line ends or in the missing last one, so any
    // difference between the two models comes from how line ends are read.
    const Case cases[] = {
        {kTriangle + "f 1 2 3", kTriangle + "f 1 2 3\n"},
        {kTriangle + "g last", kTriangle + "g last\n"},
        {"mtllib m.mtl\n" + kTriangle + "g a\nusemtl red", "mtllib m.mtl\n" + kTriangle + "g a\nusemtl red\n"},
        {"v 0 0 0\r\nv 1 0 0\r\nv 0 1 0\r\ng a b\r\nf 1 2 3\r\n", kTriangle + "g a b\nf 1 2 3\n"},
        {"v 0 0 0\rv 1 0 0\rv 0 1 0\rg a b\rf 1 2 3\r", kTriangle + "g a b\nf 1 2 3\n"},
        {"v 0 0 0\r\nv 1 0 0\rv 0 1 0\ng a b\rf 1 2 3\r\n", kTriangle + "g a b\nf 1 2 3\n"},
        {"mtllib m.mtl\r\n" + kTriangle + "g a\r\nusemtl red\r\nf 1 2 3\r\n", "mtllib m.mtl\n" + kTriangle + "g a\nusemtl red\nf 1 2 3\n"},
        {kTriangle + "# comment\r\ng x\r\n\r\nf 1 2 3", kTriangle + "# comment\ng x\n\nf 1 2 3\n"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        ReadOutcome r = readObjText(dir, c.text, &mtl);
        ReadOutcome reference = readObjText(dir, c.reference, &mtl);
        // Both reads must succeed before the comparison; two failed reads would otherwise have no
        // models to describe.
        ASSERT_FALSE(r.failed) << c.text << r.message;
        ASSERT_FALSE(reference.failed) << reference.message;
        expectSoundModel(r.model);
        // Compares a description of the whole model, so a carriage return left in a group or
        // material name shows up even where the counts agree.
        EXPECT_EQ(describeModel(r.model), describeModel(reference.model)) << c.text;
    }
}

// A line longer than a fixed line buffer would hold, hiding a keyword, and
// names whose line ends fall about the end of a 128-byte buffer.
TEST(HostileObj, LongLinesHidingKeywordsAreReadSoundly)
{
    // Long enough that a reader taking a line in pieces of 128 bytes would start a new piece
    // inside or after the pad and might see the hidden keyword at its head.
    const std::string pad(150, 'x');
    const std::string mtl = "newmtl red\n";
    // In the last row the blank and 125 letters make 126 characters, so the CR is the 127th and
    // the LF the 128th: the pair falls right at the end of such a buffer.
    const std::string cases[] = {
        kTriangle + "# " + pad + " f 1 2 3\nf 1 2 3\n",
        kTriangle + "g " + pad + " f 1 2 3\nf 1 2 3\n",
        kTriangle + "g " + pad + " g other\nf 1 2 3\n",
        "mtllib m.mtl\n" + kTriangle + "usemtl " + pad + " f 1 2 3\nf 1 2 3\n",
        "mtllib m.mtl " + pad + " v 9 9 9\n" + kTriangle + "f 1 2 3\n",
        kTriangle + "o " + pad + " v 1 1 1 f 1 2 3\nf 1 2 3\n",
        kTriangle + "g " + std::string(126, 'n') + "\nf 1 2 3\n", // 127 characters after the keyword, then the line end
        kTriangle + "g " + std::string(125, 'n') + "\r\nf 1 2 3\r\n",
    };
    for (const std::string& text : cases) {
        TempDir dir;
        ReadOutcome r = readObjText(dir, text, &mtl);
        // These texts name valid indices, but the test leaves open whether they are accepted. The
        // exact results for similar lines are fixed in AcceptedShapes.
        expectAcceptedOrRejected(r, text);
    }
}

TEST(HostileObj, KeywordsAfterADataLinesNumbersLeaveASoundModel)
{
    // What matters is that counting and storing agree. In the second row, taking the inner v as a
    // vertex gives three vertices and a valid face; ignoring it gives two, and corner 3 is out of
    // range. Both results pass, but a count that differs from what is stored does not.
    const std::string cases[] = {
        "v 1 2 3 f 1 1 1\n",
        "v 1 2 3 v 4 5 6\nv 0 0 0\nf 1 2 3\n",
        "vt 0 0 g x\nv 0 0 0\n",
        "vn 0 0 1 vn 1 0 0\n" + kTriangle + "f 1//1 2//1 3//1\n",
        kTriangle + "f 1 2 3 g x\nf 1 2 3\n",
        kTriangle + "vt 1 2 3 4\nf 1/1 2/1 3/1\n",
    };
    for (const std::string& text : cases) {
        TempDir dir;
        ReadOutcome r = readObjText(dir, text);
        expectAcceptedOrRejected(r, text);
    }
}

TEST(HostileObj, IndicesOutsideTheirArraysAreRejected)
{
    // One normal and one texture coordinate, so 2 is the first index past the end of either array
    // and -2 the first before its start.
    const std::string withAll = kTriangle + "vn 0 0 1\nvt 0 0\n";
    // An index written as 0 is rejected in every slot, as in 1/0/1 and 1//0, although a slot left
    // out is stored as 0. The large values lie at and beyond the limits of 32-bit integers, where
    // a narrowing conversion could wrap into the valid range.
    const std::string cases[] = {
        kTriangle + "f 0 1 2\n",
        kTriangle + "f 1 2 4\n",
        kTriangle + "f 1 2 2147483647\n",
        kTriangle + "f 1 2 2147483648\n",
        kTriangle + "f 1 2 99999999999\n",
        kTriangle + "f 1 2 -99999999999\n",
        kTriangle + "f 1 2 3 4\n",           // a later corner out of range
        kTriangle + "f -4 -2 -1\n",
        kTriangle + "f -1 -2 -2147483648\n",
        kTriangle + "f 1/1 2/1 3/1\n",       // texture index with no texture coordinates
        kTriangle + "f 1//1 2//1 3//1\n",    // normal index with no normals
        kTriangle + "f 1/1/1 2/1/1 3/1/1\n",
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
    // The first face is read after three vertices, one normal and two texture coordinates; a
    // fourth vertex follows before the second face, so the same negative number means a different
    // vertex there.
    ReadOutcome r = readObjText(dir, kTriangle + "vn 0 0 1\nvt 0 0\nvt 1 1\nf -3/-2/-1 -2/-1/-1 -1/-1/-1\nv 5 5 5\nf -4 -3 -1\n");
    ASSERT_FALSE(r.failed) << r.message;
    expectSoundModel(r.model);
    ASSERT_EQ(r.model->ntris, 2u);
    const GlmTriangle& a = r.model->tris[0];
    // -3/-2/-1 becomes 1/1/1, -2/-1/-1 becomes 2/2/1 and -1/-1/-1 becomes 3/2/1, each slot
    // counting back in its own array.
    EXPECT_EQ(a.vi[0], 1u); EXPECT_EQ(a.vi[1], 2u); EXPECT_EQ(a.vi[2], 3u);
    EXPECT_EQ(a.ti[0], 1u); EXPECT_EQ(a.ti[1], 2u); EXPECT_EQ(a.ti[2], 2u);
    EXPECT_EQ(a.ni[0], 1u); EXPECT_EQ(a.ni[2], 1u);
    const GlmTriangle& b = r.model->tris[1];
    // With four vertices read, -4, -3 and -1 give 1, 2 and 4. Resolving them against the three
    // vertices known at the first face would put -4 out of range.
    EXPECT_EQ(b.vi[0], 1u); EXPECT_EQ(b.vi[1], 2u); EXPECT_EQ(b.vi[2], 4u);
}

TEST(HostileObj, MixedCornerFormsAreDefinedOrRejected)
{
    const std::string withAll = kTriangle + "vn 0 0 1\nvt 0 0\n";
    // The forms change within a face, also after the third corner, where the fan adds further
    // triangles. The last two rows have slashes with no number behind them.
    for (const std::string& face : {"f 1/1/1 2 3//1\n"s, "f 1 2/1 3/1/1\n"s, "f 1//1 2/1/1 3\n"s,
                                   "f 1/1 2//1 3/1/1 1\n"s, "f 1/1/1 2/1/1 3/1/1 1/1 2//1\n"s, "f 1/ 2/ 3/\n"s, "f 1// 2// 3//\n"s}) {
        TempDir dir;
        ReadOutcome r = readObjText(dir, withAll + face);
        expectAcceptedOrRejected(r, face);
    }
}

TEST(HostileObj, MaterialLibraryNamesAreJoinedUnchangedAndTheLastWins)
{
    const std::string first = "newmtl one\n";
    const std::string second = "newmtl two\nnewmtl three\n";
    {
        TempDir dir;
        dir.write("a.mtl", first);
        dir.write("b.mtl", second);
        ReadOutcome r = readObjText(dir, "mtllib a.mtl\nmtllib ./b.mtl\n" + kTriangle);
        ASSERT_FALSE(r.failed) << r.message;
        expectSoundModel(r.model);
        // The name is kept as written, with its "./", and is not tidied into b.mtl.
        EXPECT_STREQ(r.model->mtllib, "./b.mtl");
        // The default, two and three. Had the second library been added to the first, there would
        // be four.
        ASSERT_EQ(r.model->nmtls, 3u); // the old table released (the sanitizer suite sees a leak)
        EXPECT_STREQ(r.model->mtls[2].name, "three");
    }
    {
        TempDir dir;
        dir.write("sub/keep", "");
        dir.write("a.mtl", first);
        // The library name is resolved from the directory of the OBJ file: from sub, "../a.mtl"
        // leads to the a.mtl written above.
        const std::string path = dir.write("sub/model.obj", "mtllib ../a.mtl\n" + kTriangle);
        ReadOutcome r;
        // The callback receives a single void pointer and its lambda captures nothing, so the path
        // and the outcome travel in this struct. It lives on the stack, which suffices because the
        // outcome is used right after the call.
        struct Call { const std::string* path; ReadOutcome* r; } call{&path, &r};
        withRecordingHandler(r, [](void* c) {
            auto* call = static_cast<Call*>(c);
            call->r->model = glmReadOBJ(call->path->c_str());
        }, &call);
        ASSERT_FALSE(r.failed) << r.message;
        EXPECT_STREQ(r.model->mtllib, "../a.mtl");
        // The default material and "one".
        EXPECT_EQ(r.model->nmtls, 2u);
    }
    // An mtllib line without a name, alone, with a trailing blank, and after a valid one. This
    // test accepts either result; the rejection table fixes the message for the first form.
    for (const std::string& line : {"mtllib\n"s, "mtllib \n"s, "mtllib m.mtl\nmtllib\n"s}) {
        TempDir dir;
        const std::string mtl = first;
        ReadOutcome r = readObjText(dir, line + kTriangle, &mtl);
        expectAcceptedOrRejected(r, line);
    }
}

TEST(HostileObj, OddNumbersReadAndLaterOperationsSurviveThem)
{
    TempDir dir;
    // NaN and infinity stand in positions, a normal and a texture coordinate, and the last face
    // repeats a corner, so the later operations meet them in lengths, extents and angles.
    ReadOutcome r = readObjText(dir, "v 1e2 2. +1\nv 3.1+e2 nan inf\nv 1e999 -1e999 -0\nv -nan 0x10 .5\n"
                                     "vn nan 0 0\nvt inf nan\nf 1//1 2//1 3//1 4//1\nf 1 2 2\n");
    ASSERT_FALSE(r.failed) << r.message;
    expectSoundModel(r.model);
    // Only the first vertex has its values checked here; it starts at float 3, after the unused
    // element 0.
    EXPECT_EQ(r.model->vertices[3], 100);
    EXPECT_EQ(r.model->vertices[4], 2);
    EXPECT_EQ(r.model->vertices[5], 1);
    // Normals, fitting and texture coordinates must not fault on them.
    glmComputeFacetNormals(r.model);
    // The order matters: vertex normals are built from the facet normals computed just before, and
    // the spherical texture coordinates further down use the vertex normals.
    glmVertexNormals(r.model, 90);
    glmFitUnitCube(r.model);
    glmSphereTexCoords(r.model);
    glmPlanarTexCoords(r.model);
    // Checked again because these operations replace the normals and texture coordinates and
    // rewrite the indices that refer to them.
    expectSoundModel(r.model);
}

TEST(HostileObj, RepeatedCornersSurviveNormalGeneration)
{
    TempDir dir;
    std::string text;
    // Lays eight vertices on a grid three wide: vertex 1 is (0,0), 2 is (1,0), 3 is (2,0), 5 is
    // (1,1) and 8 is (1,2). Vertices 1, 2 and 3 are therefore on one line, and "f 1 2 3" has no
    // area although its corners differ.
    for (int i = 0; i < 8; ++i) text += "v " + std::to_string(i % 3) + " " + std::to_string(i / 3) + " 0\n";
    ReadOutcome r = readObjText(dir, text + "f 5 8 8 1\nf 2 2 2\nf 1 2 3\n");
    ASSERT_FALSE(r.failed) << r.message;
    expectSoundModel(r.model);
    // The four-cornered face gives two triangles and the others one each. Three of the four have
    // no area, and only (5,8,1) has a proper normal direction.
    EXPECT_EQ(r.model->ntris, 4u);
    glmComputeFacetNormals(r.model);
    glmVertexNormals(r.model, 45);
    // A second run with another angle starts from a model that already has generated normals, so
    // the earlier array and indices have to be replaced correctly.
    glmVertexNormals(r.model, 180);
    expectSoundModel(r.model);
    // After generation, 0 is no longer allowed as a normal index: each corner, those of triangles
    // without area included, has to refer to a real normal.
    for (unsigned int t = 0; t < r.model->ntris; ++t)
        for (int k = 0; k < 3; ++k) EXPECT_TRUE(r.model->tris[t].ni[k] >= 1 && r.model->tris[t].ni[k] <= r.model->nnorms);
}

// Reads lib.mtl holding library through an OBJ file that names it.
ModelPtr readLibrary(const TempDir& dir, const std::string& library)
{
    dir.write("lib.mtl", library);
    // The usemtl line makes the first group's material show which entry a lookup of dup finds. In
    // libraries without that name the lookup fails, which does not stop the read.
    return readObj(dir, "mtllib lib.mtl\nusemtl dup\n");
}

TEST(HostileMtl, AcceptedShapes)
{
    const std::string longName = repeat("0123456789", 20);
    struct Case { const char* entry; std::string mtl; std::function<void(const GlmModel&)> check; };
    const Case cases[] = {
        {"23 properties before the first newmtl", "Kd 0.5 0.25 0.125\nNs 500\nnewmtl a\n", [](const GlmModel& m) {
             // Properties ahead of any newmtl go to the default material at index 0 and create no
             // entry of their own.
             ASSERT_EQ(m.nmtls, 2u);
             EXPECT_EQ(rgb(m.mtls[0].diffuse), (std::vector<float>{0.5f, 0.25f, 0.125f, 1}));
             // Ns is scaled from 0..1000 to 0..128, so 500 becomes 500 / 1000 * 128 = 64.
             EXPECT_FLOAT_EQ(m.mtls[0].shininess, 64);
             // A new material starts from the built-in 0.8 grey and does not inherit what the
             // default material was changed to.
             EXPECT_EQ(rgb(m.mtls[1].diffuse), (std::vector<float>{0.8f, 0.8f, 0.8f, 1}));
         }},
        {"24 newmtl after a colour's numbers", "newmtl a\nKd 1 1 1 newmtl extra\n", [](const GlmModel& m) {
             // The newmtl behind the numbers of Kd starts no material, neither in the count nor in
             // the names.
             ASSERT_EQ(m.nmtls, 2u);
             EXPECT_STREQ(m.mtls[1].name, "a");
             EXPECT_EQ(rgb(m.mtls[1].diffuse), (std::vector<float>{1, 1, 1, 1}));
         }},
        {"25 short colour then newmtl", "newmtl a\nKd 1 1\nnewmtl b\nNs\nnewmtl c\n", [](const GlmModel& m) {
             ASSERT_EQ(m.nmtls, 4u);
             // Only the components given are replaced: the third keeps its initial 0.8 and is not
             // set to 0, unlike a missing vertex number.
             EXPECT_EQ(rgb(m.mtls[1].diffuse), (std::vector<float>{1, 1, 0.8f, 1}));
             EXPECT_STREQ(m.mtls[2].name, "b");
             // Ns without a number keeps the initial shininess, 65 on the file's scale, or 8.32
             // after scaling.
             EXPECT_FLOAT_EQ(m.mtls[2].shininess, 65.0f / 1000 * 128);
             EXPECT_STREQ(m.mtls[3].name, "c");
         }},
        {"26 odd names", "newmtl\nnewmtl dup\nKd 0 1 0\nnewmtl dup\nnewmtl two words\nnewmtl " + longName + "\n",
         [&](const GlmModel& m) {
             // The default plus five newmtl lines; a line without a name and a repeated name each
             // make an entry of their own.
             ASSERT_EQ(m.nmtls, 6u);
             EXPECT_STREQ(m.mtls[1].name, "");
             // Of "two words" the second word is kept, the same rule as for usemtl and mtllib.
             EXPECT_STREQ(m.mtls[4].name, "words");
             EXPECT_EQ(m.mtls[5].name, longName);
             // The entry named dup stands at 2 and again at 3.
             EXPECT_EQ(m.grps->material, 2u);  // the first match wins
         }},
        {"27 odd shininess", "newmtl dup\nNs -5\nnewmtl b\nNs 1e999\nnewmtl c\nNs nan\n", [](const GlmModel& m) {
             ASSERT_EQ(m.nmtls, 4u);
             // Values are scaled but not clamped to a range: -5 / 1000 * 128 = -0.64, and infinity
             // and NaN pass through the same way.
             EXPECT_FLOAT_EQ(m.mtls[1].shininess, -0.64f);
             EXPECT_EQ(m.mtls[2].shininess, INFINITY);
             EXPECT_TRUE(std::isnan(m.mtls[3].shininess));
         }},
        {"28 CR LF, keywords the library does not keep, no final line end",
         "newmtl dup\r\nKm 1\r\nTf 1 1 1\r\nmap_Kd .\\x.jpg\r\nKd 0.1 0.2 0.3\r\nnorm bump.png\r\nKs 1 1 1",
         [](const GlmModel& m) {
             // norm is a normal map, no newmtl; the maps' files end before the CR.
             ASSERT_EQ(m.nmtls, 2u);
             EXPECT_STREQ(m.mtls[1].name, "dup");
             EXPECT_EQ(rgb(m.mtls[1].diffuse), (std::vector<float>{0.1f, 0.2f, 0.3f, 1}));
             // Ks is the last line and has no line end, so this also shows that the final line is
             // not lost.
             EXPECT_EQ(rgb(m.mtls[1].specular), (std::vector<float>{1, 1, 1, 1}));
             // The backslash is kept as written and not changed into a slash.
             EXPECT_STREQ(m.mtls[1].mapDiffuse.file, ".\\x.jpg");
             EXPECT_STREQ(m.mtls[1].mapBump.file, "bump.png");
         }},
        {"29 a NUL in a map line ends it, options and all",
         std::string("newmtl dup\nmap_Kd -s\0x 1 a.ppm\nmap_Ks -bm 2 b\0c.ppm\n", 52), [](const GlmModel& m) {
             // The text before the NUL is "-s" with no values and no file, so the name is empty.
             // The "a.ppm" behind the NUL must not be picked up.
             EXPECT_STREQ(m.mtls[1].mapDiffuse.file, "");  // what was left was the option alone
             // Here "-bm 2 b" is left before the NUL: the option takes the 2 and the file name is
             // b, without the "c.ppm" that follows.
             EXPECT_STREQ(m.mtls[1].mapSpecular.file, "b");
             EXPECT_EQ(m.mtls[1].mapSpecular.bumpScale, 2.0f);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        TempDir dir;
        ModelPtr model = readLibrary(dir, c.mtl);
        ASSERT_NE(model, nullptr);
        expectSound(*model);
        c.check(*model);
    }
}

// The model has one vertex and no usemtl line, so the outcome depends on how the library is read
// and no lookup takes place.
ReadOutcome readLibraryText(const TempDir& dir, const std::string& mtl)
{
    return readObjText(dir, "mtllib m.mtl\nv 0 0 0\n", &mtl);
}

// Lists the names in table order, with the default first. A null name becomes "(null)", because
// building a std::string from a null pointer is undefined.
std::vector<std::string> names(const GlmModel* model)
{
    std::vector<std::string> out;
    for (unsigned int i = 0; i < model->nmtls; ++i) out.push_back(model->mtls[i].name ? model->mtls[i].name : "(null)");
    return out;
}

// A short property line before a newmtl line must not eat the keyword (a
// number scan that starts on "n" may take it for "nan"), and a newmtl glued
// to a property's numbers is either a material wherever it is looked at or
// nowhere.
TEST(HostileMtl, NewmtlAfterPropertyNumbersIsCountedAsNamed)
{
    using Names = std::vector<std::string>;
    // An empty alternative means that only the expected list is allowed.
    struct Case { std::string text; Names expected, alternative; };
    // Rows with a newmtl on its own line have one right answer, even when the property before it
    // lacks numbers. Where newmtl follows numbers on the same line, two lists are allowed: "Kd 1 1
    // 1 newmtl extra" may give default and a, or these and extra, but not a counted material
    // without its name.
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
        ReadOutcome r = readLibraryText(dir, c.text);
        ASSERT_FALSE(r.failed) << c.text << r.message;
        expectSoundModel(r.model);
        const Names got = names(r.model);
        // Comparing whole lists catches a wrong name, a missing entry and an entry counted but
        // never filled, which a check of nmtls alone would not tell apart.
        if (c.alternative.empty()) EXPECT_EQ(got, c.expected) << c.text;
        else EXPECT_TRUE(got == c.expected || got == c.alternative) << c.text << " gave " << got.size() << " materials";
    }
}

} // namespace
