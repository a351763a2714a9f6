// The reader on several threads gives what the reader on one gives: the
// same arrays byte for byte, groups, materials, warnings in their order and
// the same first failure, wherever the parts of the file begin and however
// many threads read them.
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "glm/glm.h"
#include "glm/read_seam.h"
#include "support/files.h"
#include "support/model_checks.h"

namespace {

// Everything one read gave, as text that two reads can be compared by.
struct Reading {
    std::string model;  // every byte of every array, then the record as words
    // Stays empty when no failure was reported; readWith relies on that to tell failure from
    // success.
    std::string failure;
    std::vector<std::string> warnings;
};

void recordFailure(int status, const char* message, void* user)
{
    // Keeps the first report and drops later ones. The "status" prefix makes the text non-empty
    // even if the message is empty. Neither handler takes a lock, so the reader must not call them
    // from two threads at once.
    auto* reading = static_cast<Reading*>(user);
    if (reading->failure.empty()) reading->failure = "status " + std::to_string(status) + ": " + message;
}

void recordWarning(const char* message, void* user)
{
    static_cast<Reading*>(user)->warnings.emplace_back(message);
}

std::string bytesOf(const void* data, size_t size)
{
    // A null array becomes a marker, so that an absent array does not compare equal to one that is
    // there but holds nothing.
    return data ? std::string(static_cast<const char*>(data), size) : std::string("(none)");
}

std::string dump(const GlmModel* m)
{
    if (!m) return "(no model)";
    std::string out = describeModel(m);
    // One entry more than the count is compared, so both readers must allocate and fill that extra
    // one alike: 4 vertices make 5 entries of three floats. The size_t{1} also carries the
    // arithmetic out in size_t.
    out += bytesOf(m->vertices, (m->nverts + size_t{1}) * 3 * sizeof(float));
    out += bytesOf(m->normals, m->normals ? (m->nnorms + size_t{1}) * 3 * sizeof(float) : 0);
    out += bytesOf(m->uvs, m->uvs ? (m->nuvs + size_t{1}) * 2 * sizeof(float) : 0);
    // Triangles have no extra entry. The structs are compared as raw bytes, so any padding within
    // them counts too.
    out += bytesOf(m->tris, m->ntris * sizeof(GlmTriangle));
    out += "groups " + std::to_string(m->ngrps) + " materials " + std::to_string(m->nmtls);
    return out;
}

// Runs one read with handlers that write into a local Reading. They are taken out again before it
// returns, since they hold a pointer to that local.
Reading readWith(const std::function<GlmModel*()>& read)
{
    Reading reading;
    glmSetErrorHandler(recordFailure, &reading);
    glmSetWarningHandler(recordWarning, &reading);
    GlmModel* model = read();
    glmSetErrorHandler(nullptr, nullptr);
    glmSetWarningHandler(nullptr, nullptr);
    // A null model and a reported failure must come together: a silent failure fails the test, and
    // so does an error reported alongside a model.
    EXPECT_EQ(model == nullptr, !reading.failure.empty()) << reading.failure;
    reading.model = dump(model);
    if (model) glmReleaseModel(model);
    return reading;
}

void expectSame(const Reading& expected, const Reading& actual, const std::string& what)
{
    EXPECT_EQ(actual.failure, expected.failure) << what;
    EXPECT_EQ(actual.warnings, expected.warnings) << what;
    // The strings are compared outside EXPECT_EQ because they hold raw array bytes, which would
    // flood the log. The first 2000 characters begin with what describeModel wrote, the readable
    // portion.
    EXPECT_TRUE(actual.model == expected.model) << what << "\n" << actual.model.substr(0, 2000);
}

// A grid of quads with texture coordinates and normals, written with the
// given line end, in groups of a few faces (names coming back), with a
// usemtl line now and then (one of a material no library has) and faces
// indexed back from the end now and then.
std::string grid(int side, const std::string& end)
{
    std::string out;
    // Positions, texture coordinates and normals are written in equal numbers, side * side of
    // each, so one index can serve for all three in a corner.
    for (int y = 0; y < side; y++) {
        for (int x = 0; x < side; x++) {
            out += "v " + std::to_string(x) + " " + std::to_string(y) + " 0." + std::to_string(x * y % 97) + end;
            out += "vt 0." + std::to_string(x) + " 0." + std::to_string(y) + end;
            out += "vn 0 0 1" + end;
        }
    }
    int face = 0;
    for (int y = 0; y + 1 < side; y++) {
        for (int x = 0; x + 1 < side; x++, face++) {
            // A group starts at each seventh face and the names repeat after five: face 0 opens
            // part0, face 28 part4, and face 35 comes back to part0.
            if (face % 7 == 0) out += "g part" + std::to_string(face / 7 % 5) + end;
            // Faces 3, 14, 25 and 36 get such a line. 3 and 36 divide by three and name "gone",
            // while 14 and 25 name "red".
            if (face % 11 == 3) out += "usemtl " + std::string(face % 3 ? "red" : "gone") + end;
            // The corners go round the quad, counted from 1. With side 9 the first face is 1, 2,
            // 11, 10.
            const int a = y * side + x + 1, b = a + 1, c = a + side + 1, d = a + side;
            if (face % 5 == 4) {
                // Only the first corner counts back. With side 9, face 4 has a = 5 and writes 5 -
                // 81 - 1 = -77, which is again element 5 of 81. This holds only while no element
                // follows the first face.
                const int last = side * side;  // every element is read before the faces
                out += "f " + std::to_string(a - last - 1) + "/" + std::to_string(a - last - 1) + "/" + std::to_string(a - last - 1)
                       + " " + std::to_string(b) + "/" + std::to_string(b) + "/" + std::to_string(b) + end
                       + "  " + std::to_string(c) + "/" + std::to_string(c) + "/" + std::to_string(c) + " " + std::to_string(d)
                       + "/" + std::to_string(d) + "/" + std::to_string(d) + end;  // a face over two lines
            } else {
                out += "f";
                for (int corner : {a, b, c, d}) out += " " + std::to_string(corner) + "/" + std::to_string(corner) + "/" + std::to_string(corner);
                out += end;
            }
        }
    }
    return out;
}

// Has no "gone", "nothing" or "missing" material, so the usemtl lines with those names find no
// match here.
const std::string kLibrary = "newmtl red\nKd 1 0 0\nnewmtl blue\nKd 0 0 1\n";

// Texts whose lines every kind of part boundary falls inside or beside.
struct Case {
    // Also the stem of the file the case is written to, so it must be usable in a file name.
    const char* name;
    std::string obj;
};

std::vector<Case> cases()
{
    // The two vertices at the start keep the first face in range: after round 0 adds a third, -1
    // -2 -3 means 3, 2, 1. Later faces reach back to vertices of the two rounds before, which may
    // lie in another part.
    std::string elementsFirst = "v 0 0 0\nv 1 0 0\n";  // negative indices counting back over part starts
    for (int i = 0; i < 60; i++) elementsFirst += "v " + std::to_string(i) + " 1 2\nf -1 -2 -3\n";
    std::string manyGroups = "mtllib m.mtl\n";
    for (int i = 0; i < 300; i++) {
        manyGroups += "v 1 2 " + std::to_string(i) + "\nv 2 3 4\nv 3 4 5\n";
        manyGroups += "g g" + std::to_string(i % 37) + " second word\nusemtl " + (i % 2 ? "red" : "blue") + "\nf -1 -2 -3\n";
        // Switches library in mid-file: n.mtl at rounds 10, 110 and 210, m.mtl again at 60, 160
        // and 260. The usemtl lines that follow name the same materials throughout.
        if (i % 50 == 10) manyGroups += "mtllib " + std::string(i % 100 == 10 ? "n.mtl" : "m.mtl") + "\n";
        if (i % 60 == 20) manyGroups += "usemtl missing" + std::to_string(i) + "\n";
    }
    std::string badIndex = "mtllib m.mtl\n";
    for (int i = 0; i < 200; i++) {
        badIndex += "v 1 2 3\nv 2 3 4\nv 4 5 6\nusemtl " + std::string(i % 4 ? "red" : "nothing") + "\n";
        // 999 is out of range wherever it is checked: round 150 has 453 vertices by then, and the
        // whole file has 600.
        badIndex += i == 150 ? "f 1 2 999\n" : "f -1 -2 -3\n";
        // A second, different fault further on. Another thread may come upon it before the one at
        // round 150, yet the failure reported has to match the one-thread read.
        if (i == 170) badIndex += "f 0 1 2\n";
    }
    std::string badToken = "mtllib m.mtl\n";
    for (int i = 0; i < 200; i++) {
        // The unknown token at round 120 stands between a library that exists, at 100, and one
        // that is never written, at 160, so the outcome depends on handling these lines in file
        // order.
        badToken += "v 1 2 3\nf 1 1 1\n" + std::string(i == 120 ? "vx 1\n" : "") + (i == 100 ? "mtllib n.mtl\n" : "");
        if (i == 160) badToken += "mtllib absent.mtl\n";
    }
    std::string absentLibrary = "v 1 2 3\nf 1 1 1\n";
    for (int i = 0; i < 100; i++) absentLibrary += "v 1 2 3\nf -1 -1 -1\n" + std::string(i == 70 ? "mtllib absent.mtl\n" : "");
    std::string loneReturns = grid(6, "\r");
    std::string oddLines = "\xEF\xBB\xBF# a byte-order mark first\n";
    for (int i = 0; i < 80; i++) {
        oddLines += "  v 1 2 3  \n\tvt 1 2\n\nvn 0 1 0\n# f 1 2 3\nv 2 3 4\r\nv 3 4 5\n";
        // One face of four corners over three lines, the last corner without texture coordinate or
        // normal. Each round adds three vertices before it, so 1, 2 and 3 exist from the first
        // round on.
        oddLines += "f 1/1/1\n2/1/1\n  -1/-1/-1 3\n";  // corners on lines of their own
        oddLines += "o object\ns 1\nfoo 1 2\nf -1 -2 -3 f -1 -2 -3\n";
        oddLines += i % 9 == 0 ? "grp named\n" : "unused line\n";
    }
    return {
        {"grid", "mtllib m.mtl\n" + grid(9, "\n")},
        {"crlf grid", "mtllib m.mtl\r\n" + grid(9, "\r\n")},
        {"lone carriage returns", "mtllib m.mtl\r" + loneReturns},
        {"negative indices", elementsFirst},
        {"many groups and materials", manyGroups},
        {"index out of range", badIndex},
        {"unknown token", badToken},
        {"absent library", absentLibrary},
        {"odd lines", oddLines},
        {"no line end at the end", "v 1 2 3\nv 2 3 4\nv 4 5 6\ng last\nf 1 2 3"},
    };
}

TEST(ParallelReader, GivesWhatOneThreadGivesWhereverPartsBegin)
{
    TempDir dir;
    dir.write("m.mtl", kLibrary);
    // Defines the materials of m.mtl in the other order, and red twice with different colours, so
    // that looking a name up in the wrong library can show in the result.
    dir.write("n.mtl", "newmtl blue\nKd 0 0 1\nnewmtl red\nKd 1 0 0\nnewmtl red\nKd 0 1 0\n");
    for (const Case& test : cases()) {
        const std::string path = dir.write(test.name + std::string(".obj"), test.obj);
        // The same path is used for both readers because failure messages can contain it.
        const Reading expected = readWith([&] { return glmReadOBJ(path.c_str()); });
        for (unsigned int threads : {1u, 2u, 3u, 16u}) {
            // From parts of a single byte, which ask for a boundary at every position, to parts
            // larger than the shortest texts. The smaller window is shorter than any of the texts
            // and the larger one holds each of them whole.
            for (size_t partBytes : {size_t{1}, size_t{13}, size_t{100}, size_t{4096}}) {
                for (size_t window : {size_t{24}, size_t{1} << 20}) {
                    const Reading actual = readWith([&] {
                        return glm_internal::readObjInParts(path.c_str(), threads, partBytes, window);
                    });
                    expectSame(expected, actual, std::string(test.name) + ", " + std::to_string(threads) + " threads, parts of "
                                                     + std::to_string(partBytes) + ", windows of " + std::to_string(window));
                }
            }
        }
    }
}

TEST(ParallelReader, FailsAsOneThreadFailsOnFilesThatAreNotThere)
{
    TempDir dir;
    for (const std::string& path : {dir.path("absent.obj"), dir.path()}) {
        const Reading expected = readWith([&] { return glmReadOBJ(path.c_str()); });
        // Without a failure in the reference read, the comparisons below would show nothing about
        // how failures are reported.
        ASSERT_FALSE(expected.failure.empty());
        for (unsigned int threads : {0u, 1u, 4u}) {
            expectSame(expected, readWith([&] { return glmReadOBJParallel(path.c_str(), threads); }), path);
        }
        expectSame(expected, readWith([&] { return glm_internal::readObjInParts(path.c_str(), 3, 1, 16); }), path);
    }
}

// Files large enough that glmReadOBJParallel itself reads them in parts.
TEST(ParallelReader, ReadsLargeFilesAsOneThread)
{
    TempDir dir;
    dir.write("m.mtl", kLibrary);
    const std::string big = "mtllib m.mtl\n" + grid(260, "\n");
    // Stops the test if the grid ever becomes too small, since it would then no longer be sure to
    // exercise reading in parts.
    ASSERT_GT(big.size(), size_t{6} << 20);
    std::string broken = big;
    // The place is a byte offset, so the insertion may split a line; both readers get the same
    // bytes either way. The index lies far beyond the grid's 67600 vertices.
    broken.insert(broken.size() * 3 / 4, "f 1 2 99999999\nusemtl late\n");
    using Named = std::pair<const char*, const std::string*>;
    for (const auto& [name, text] : {Named{"big.obj", &big}, Named{"broken.obj", &broken}}) {
        const std::string path = dir.write(name, *text);
        const Reading expected = readWith([&] { return glmReadOBJ(path.c_str()); });
        for (unsigned int threads : {0u, 2u, 7u}) {
            expectSame(expected, readWith([&] { return glmReadOBJParallel(path.c_str(), threads); }),
                       std::string(name) + ", " + std::to_string(threads) + " threads");
        }
    }
}

// Rewrites the file at path with text, putting its times back when keepTimes
// is set, so that only the text tells that it changed.
void rewrite(const std::string& path, const std::string& text, bool keepTimes)
{
    // Taken before the file is opened, because truncating and writing it change the times.
    struct stat before{};
    ASSERT_EQ(stat(path.c_str(), &before), 0);
    // Truncates the existing file in place instead of replacing it, so a reader that already has
    // it open sees the new text.
    const int fd = open(path.c_str(), O_WRONLY | O_TRUNC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    if (keepTimes) {
        const timespec times[2] = {before.st_atim, before.st_mtim};
        ASSERT_EQ(futimens(fd, times), 0);
    }
    close(fd);
}

TEST(ParallelReader, RejectsAFileThatChangesBetweenItsPasses)
{
    TempDir dir;
    // Laid out byte for byte alike, their groups' sizes unlike.
    std::string a = "v 1 2 3\nv 2 3 4\nv 3 4 5\n", b = a;
    for (int i = 0; i < 400; i++) {
        a += std::string("g ") + "ab"[i % 2] + "\nf 1 2 3\n";
        // The comparison picks the letter: true gives 'b'. Groups a and b have 200 faces each in
        // the first text but 266 and 134 in the second, while every line keeps its length and
        // offset.
        b += std::string("g ") + "ab"[i % 3 == 0] + "\nf 1 2 3\n";
    }
    struct Change {
        const char* name;
        std::string text;
        bool keepTimes;
    };
    const Change changes[] = {
        {"groups sized otherwise, times put back", b, true},
        {"cut in the middle of a line", a.substr(0, a.size() / 2 + 3), false},
        {"grown by faces", a + "f 1 2 3\nf 3 2 1\n", false},
        {"emptied, times put back", "", true},
    };
    const std::string path = dir.path("x.obj");
    for (const Change& change : changes) {
        for (size_t partBytes : {size_t{16}, size_t{300}}) {
            for (size_t window : {size_t{16}, size_t{1} << 20}) {
                SCOPED_TRACE(std::string(change.name) + ", parts of " + std::to_string(partBytes) + ", windows of " + std::to_string(window));
                // The hook receives a single user pointer, so what it needs is bundled here. It
                // must outlive the read, which calls the hook.
                struct Call {
                    const std::string* path;
                    const Change* change;
                } call{&path, &change};
                const auto apply = [](void* user) {
                    const auto* call = static_cast<const Call*>(user);
                    rewrite(*call->path, call->change->text, call->change->keepTimes);
                };
                // The hook of the previous round left the file changed, so the first text is put
                // back before each read.
                dir.write("x.obj", a);
                const Reading parts = readWith([&] { return glm_internal::readObjInParts(path.c_str(), 3, partBytes, window, apply, &call); });
                if (window < a.size()) {
                    EXPECT_EQ(parts.failure, "status 1: glmReadOBJ() failed: data file \"" + path + "\" changed while it was read.\n");
                } else {  // a file that fits a window is read whole, on one thread, as glmReadOBJ reads it
                    // The read above has already rewritten the file. The reference read must start
                    // from the same text and undergo the same change, whether that ends in a model
                    // or a failure.
                    dir.write("x.obj", a);
                    expectSame(readWith([&] { return glm_internal::readObjPausing(path.c_str(), window, apply, &call); }), parts, "");
                }
            }
        }
    }
}

} // namespace
