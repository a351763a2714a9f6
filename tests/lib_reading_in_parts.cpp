// The reader on several threads gives what the reader on one gives: the
// same arrays byte for byte, groups, materials, warnings in their order and
// the same first failure, wherever the parts of the file begin and however
// many threads read them.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "glm/glm.h"
#include "glm/read_seam.h"
#include "support/child.h"
#include "support/files.h"
#include "support/model_checks.h"

namespace {

// Everything one read gave, as text that two reads can be compared by.
struct Reading {
    std::string model;  // every byte of every array, then the record as words
    std::string failure;
    std::vector<std::string> warnings;
};

void recordFailure(int status, const char* message, void* user)
{
    auto* reading = static_cast<Reading*>(user);
    if (reading->failure.empty()) reading->failure = "status " + std::to_string(status) + ": " + message;
}

void recordWarning(const char* message, void* user)
{
    static_cast<Reading*>(user)->warnings.emplace_back(message);
}

std::string bytesOf(const void* data, size_t size)
{
    return data ? std::string(static_cast<const char*>(data), size) : std::string("(none)");
}

std::string dump(const GlmModel* m)
{
    if (!m) return "(no model)";
    std::string out = describeModel(m);
    out += bytesOf(m->vertices, (m->nverts + size_t{1}) * 3 * sizeof(float));
    out += bytesOf(m->normals, m->normals ? (m->nnorms + size_t{1}) * 3 * sizeof(float) : 0);
    out += bytesOf(m->uvs, m->uvs ? (m->nuvs + size_t{1}) * 2 * sizeof(float) : 0);
    out += bytesOf(m->tris, m->ntris * sizeof(GlmTriangle));
    out += bytesOf(m->colors, m->colors ? (m->nverts + size_t{1}) * 3 * sizeof(float) : 0);
    out += "groups " + std::to_string(m->ngrps) + " materials " + std::to_string(m->nmtls);
    return out;
}

Reading readWith(const std::function<GlmModel*()>& read)
{
    Reading reading;
    glmSetErrorHandler(recordFailure, &reading);
    glmSetWarningHandler(recordWarning, &reading);
    GlmModel* model = read();
    glmSetErrorHandler(nullptr, nullptr);
    glmSetWarningHandler(nullptr, nullptr);
    EXPECT_EQ(model == nullptr, !reading.failure.empty()) << reading.failure;
    reading.model = dump(model);
    if (model) glmReleaseModel(model);
    return reading;
}

void expectSame(const Reading& expected, const Reading& actual, const std::string& what)
{
    EXPECT_EQ(actual.failure, expected.failure) << what;
    EXPECT_EQ(actual.warnings, expected.warnings) << what;
    EXPECT_TRUE(actual.model == expected.model) << what << "\n" << actual.model.substr(0, 2000);
}

// A grid of quads with texture coordinates and normals, written with the
// given line end, in groups of a few faces (names coming back), with a
// usemtl line now and then (one of a material no library has) and faces
// indexed back from the end now and then.
std::string grid(int side, const std::string& end)
{
    std::string out;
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
            if (face % 7 == 0) out += "g part" + std::to_string(face / 7 % 5) + end;
            if (face % 11 == 3) out += "usemtl " + std::string(face % 3 ? "red" : "gone") + end;
            const int a = y * side + x + 1, b = a + 1, c = a + side + 1, d = a + side;
            if (face % 5 == 4) {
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

const std::string kLibrary = "newmtl red\nKd 1 0 0\nnewmtl blue\nKd 0 0 1\n";

// The lines of text, without their line ends.
std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> out;
    for (size_t at = 0; at < text.size();) {
        const size_t end = std::min(text.find('\n', at), text.size());
        out.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return out;
}

// Texts whose lines every kind of part boundary falls inside or beside.
struct Case {
    const char* name;
    std::string obj;
};

std::vector<Case> cases()
{
    std::string elementsFirst = "v 0 0 0\nv 1 0 0\n";  // negative indices counting back over part starts
    for (int i = 0; i < 60; i++) elementsFirst += "v " + std::to_string(i) + " 1 2\nf -1 -2 -3\n";
    std::string manyGroups = "mtllib m.mtl\n";
    for (int i = 0; i < 300; i++) {
        manyGroups += "v 1 2 " + std::to_string(i) + "\nv 2 3 4\nv 3 4 5\n";
        manyGroups += "g g" + std::to_string(i % 37) + " second word\nusemtl " + (i % 2 ? "red" : "blue") + "\nf -1 -2 -3\n";
        if (i % 50 == 10) manyGroups += "mtllib " + std::string(i % 100 == 10 ? "n.mtl" : "m.mtl") + "\n";
        if (i % 60 == 20) manyGroups += "usemtl missing" + std::to_string(i) + "\n";
    }
    std::string badIndex = "mtllib m.mtl\n";
    for (int i = 0; i < 200; i++) {
        badIndex += "v 1 2 3\nv 2 3 4\nv 4 5 6\nusemtl " + std::string(i % 4 ? "red" : "nothing") + "\n";
        badIndex += i == 150 ? "f 1 2 999\n" : "f -1 -2 -3\n";
        if (i == 170) badIndex += "f 0 1 2\n";
    }
    std::string badToken = "mtllib m.mtl\n";
    for (int i = 0; i < 200; i++) {
        badToken += "v 1 2 3\nf 1 1 1\n" + std::string(i == 120 ? "vx 1\n" : "") + (i == 100 ? "mtllib n.mtl\n" : "");
        if (i == 160) badToken += "mtllib absent.mtl\n";
    }
    std::string absentLibrary = "v 1 2 3\nf 1 1 1\n";
    for (int i = 0; i < 100; i++) absentLibrary += "v 1 2 3\nf -1 -1 -1\n" + std::string(i == 70 ? "mtllib absent.mtl\n" : "");
    std::string loneReturns = grid(6, "\r");
    std::string oddLines = "\xEF\xBB\xBF# a byte-order mark first\n";
    for (int i = 0; i < 80; i++) {
        oddLines += "  v 1 2 3  \n\tvt 1 2\n\nvn 0 1 0\n# f 1 2 3\nv 2 3 4\r\nv 3 4 5\n";
        oddLines += "f 1/1/1\n2/1/1\n  -1/-1/-1 3\n";  // corners on lines of their own
        oddLines += "o object\ns 1\nfoo 1 2\nf -1 -2 -3 f -1 -2 -3\n";
        oddLines += i % 9 == 0 ? "grp named\n" : "unused line\n";
    }
    // Lines that give the parts no place to begin for a long way.
    std::string indented;
    for (const std::string& line : lines(grid(6, "\n"))) indented += " \t " + line + "\n";
    std::string faceOverLines = "v 1 2 3\nv 2 3 4\nv 3 4 5\ng before\nf 1 2 3";
    for (int i = 0; i < 200; i++) faceOverLines += (i % 3 ? "\n" : "\n\n  ") + std::to_string(1 + i % 3) + (i % 7 ? "" : " -1 +2");
    faceOverLines += "\ng after\nf 3 2 1\n";
    // Colours here and there (the first one late), objects that come back,
    // objects without faces, with and without g lines.
    std::string coloured;
    for (int i = 0; i < 120; i++) {
        coloured += "v " + std::to_string(i) + " 1 2" + (i % 13 == 12 ? " 0.5 0 " + std::to_string(i % 2) : "") + "\n";
        if (i % 9 == 0) coloured += "o  object" + std::to_string(i % 4) + " \n";
        if (i % 17 == 5) coloured += "o empty" + std::to_string(i) + "\n";
        if (i % 23 == 0) coloured += "g group" + std::to_string(i % 3) + "\n";
        coloured += "v 1 2 3 4\nf -1 -2 -3\n";
    }
    // Statements the model cannot carry, and ones that only begin as kept
    // keywords do; read strictly, the first vp ends the read.
    std::string skipped = "mtllib m.mtl\nv 1 2 3\nv 2 3 4\nv 3 4 5\n";
    for (int i = 0; i < 90; i++) {
        skipped += std::string(i % 5 == 0 ? "cstype bspline\ndeg 3\n" : "") + (i % 7 == 1 ? "l 1 2\np 3\n" : "");
        skipped += std::string(i % 11 == 2 ? "usemap map\nmaplib lib\ncurv2 1 2\n" : "") + "usemtl red\nf 1 2 3\ns 1\n";
        if (i == 60) skipped += "vp 0.5 0.5\nvp 1 1\n";
    }
    const std::string longWord(900, 'x');
    const std::string around = "v 1 2 3\nv 2 3 4\nv 3 4 5\nf 1 2 3\n";
    std::string longFace = around + "f";
    for (int i = 0; i < 300; i++) longFace += " " + std::to_string(1 + i % 3);
    longFace += "\n" + around;
    return {
        {"grid", "mtllib m.mtl\n" + grid(9, "\n")},
        {"indented lines", "mtllib m.mtl\n" + indented},
        {"a face over many lines", faceOverLines},
        {"a long comment", around + "# " + longWord + " vx\n" + around},
        {"a long face", longFace},
        {"a long group name", around + "g " + longWord + "\nf 1 2 3\n" + around},
        {"a long material name", "mtllib m.mtl\n" + around + "usemtl red " + longWord + "\n" + around + "usemtl " + longWord + "\n" + around},
        {"no line end at all", "v 1 2 3 v 2 3 4 f 1 1 1 " + longWord},
        {"a face without a line end", around + longFace.substr(around.size(), 600)},
        {"crlf grid", "mtllib m.mtl\r\n" + grid(9, "\r\n")},
        {"lone carriage returns", "mtllib m.mtl\r" + loneReturns},
        {"negative indices", elementsFirst},
        {"many groups and materials", manyGroups},
        {"index out of range", badIndex},
        {"unknown token", badToken},
        {"absent library", absentLibrary},
        {"odd lines", oddLines},
        {"no line end at the end", "v 1 2 3\nv 2 3 4\nv 4 5 6\ng last\nf 1 2 3"},
        {"colours and objects", coloured},
        {"statements to skip", skipped},
        {"a long keyword to skip", around + longWord + " 1 2\n" + around + longWord + "y\n"},
    };
}

// The material libraries the cases name.
void writeCaseLibraries(TempDir& dir)
{
    dir.write("m.mtl", kLibrary);
    dir.write("n.mtl", "newmtl blue\nKd 0 0 1\nnewmtl red\nKd 1 0 0\nnewmtl red\nKd 0 1 0\n");
}

TEST(ParallelReader, GivesWhatOneThreadGivesWhereverPartsBegin)
{
    TempDir dir;
    writeCaseLibraries(dir);
    for (const Case& test : cases()) {
        const std::string path = dir.write(test.name + std::string(".obj"), test.obj);
        const Reading expected = readWith([&] { return glmReadOBJ(path.c_str()); });
        for (unsigned int threads : {1u, 2u, 3u, 16u}) {
            for (size_t partBytes : {size_t{1}, size_t{13}, size_t{100}, size_t{4096}}) {
                for (size_t search : {size_t{1}, size_t{40}, size_t{1} << 20}) {
                    for (size_t window : {size_t{24}, size_t{1} << 20}) {
                        const Reading actual = readWith([&] {
                            return glm_internal::readObjInParts(path.c_str(), threads, partBytes, search, window);
                        });
                        expectSame(expected, actual, std::string(test.name) + ", " + std::to_string(threads) + " threads, parts of "
                                                         + std::to_string(partBytes) + " looked for within " + std::to_string(search)
                                                         + ", windows of " + std::to_string(window));
                    }
                }
            }
        }
    }
}

// Read leniently, every layout gives what one thread gives too: the same
// statements skipped, with the same warnings, the same libraries missed.
TEST(ParallelReader, ReadsLenientlyAsOneThreadDoesWhereverPartsBegin)
{
    TempDir dir;
    writeCaseLibraries(dir);
    for (const Case& test : cases()) {
        const std::string path = dir.write(test.name + std::string(".obj"), test.obj);
        const Reading expected = readWith([&] { return glmReadOBJWith(path.c_str(), 1, GLM_READ_LENIENT); });
        for (unsigned int threads : {2u, 5u}) {
            for (size_t partBytes : {size_t{1}, size_t{13}, size_t{4096}}) {
                for (size_t search : {size_t{1}, size_t{40}}) {
                    for (size_t window : {size_t{24}, size_t{1} << 20}) {
                        const Reading actual = readWith([&] {
                            return glm_internal::readObjInParts(path.c_str(), threads, partBytes, search, window, nullptr, nullptr,
                                                                GLM_READ_LENIENT);
                        });
                        expectSame(expected, actual, std::string(test.name) + ", " + std::to_string(threads) + " threads, parts of "
                                                         + std::to_string(partBytes) + " looked for within " + std::to_string(search)
                                                         + ", windows of " + std::to_string(window));
                    }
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
        ASSERT_FALSE(expected.failure.empty());
        for (unsigned int threads : {0u, 1u, 4u}) {
            expectSame(expected, readWith([&] { return glmReadOBJParallel(path.c_str(), threads); }), path);
        }
        expectSame(expected, readWith([&] { return glm_internal::readObjInParts(path.c_str(), 3, 1, 1, 16); }), path);
    }
}

// Files large enough that glmReadOBJParallel itself reads them in parts.
TEST(ParallelReader, ReadsLargeFilesAsOneThread)
{
    TempDir dir;
    dir.write("m.mtl", kLibrary);
    const std::string big = "mtllib m.mtl\n" + grid(260, "\n");
    ASSERT_GT(big.size(), size_t{6} << 20);
    std::string broken = big;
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

// True when a part may begin at start: after a line end, and the next byte
// that is no blank begins no face corner.
bool safeStart(const std::string& text, uint64_t start)
{
    if (start == 0) return true;
    if (start > text.size() || (text[start - 1] != '\n' && text[start - 1] != '\r')) return false;
    const size_t next = text.find_first_not_of(" \t\v\f\r\n", start);
    return next != std::string::npos && std::string("0123456789+-").find(text[next]) == std::string::npos;
}

TEST(ParallelReader, BeginsPartsOnlyWhereAStatementBegins)
{
    TempDir dir;
    std::string indented, faceOverLines = "f 1 2 3", mixed;
    for (int i = 0; i < 400; i++) {
        indented += std::string(i % 3 ? "  " : "\t") + "v 1 2 3\n" + (i % 5 ? "" : "\n \n");
        faceOverLines += "\n" + std::to_string(i % 9 + 1) + (i % 4 ? "" : "\r\n  -1");
        mixed += i % 2 ? "v 1 2 3\n" : "f 1 2 3\n  4\n\n -5\n";
    }
    struct Plan {
        const char* name;
        std::string text;
        size_t partBytes, search;
        bool severalParts;  // whether the text leaves room for more than one part
    };
    const Plan plans[] = {
        {"indented lines", indented, 500, 64, true},
        {"a face over many lines", faceOverLines, 100, 40, false},
        {"faces that go on, then a statement", faceOverLines + "\n  g x\n" + faceOverLines, 100, 40, true},
        {"mixed lines", mixed, 50, 3, true},
        {"one line longer than the search", "v 1 2 3\n# " + std::string(5000, 'c') + "\nv 1 2 3\n", 100, 1000, true},
        {"no line end", "f" + std::string(3000, ' ') + "1", 10, 5000, false},
    };
    for (const Plan& plan : plans) {
        const std::string path = dir.write("plan.obj", plan.text);
        const std::vector<uint64_t> starts = glm_internal::partStarts(path.c_str(), plan.partBytes, plan.search);
        ASSERT_FALSE(starts.empty()) << plan.name;
        EXPECT_EQ(starts[0], 0u) << plan.name;
        EXPECT_EQ(starts.size() > 1, plan.severalParts) << plan.name << ": " << starts.size() << " parts";
        for (size_t i = 0; i < starts.size(); i++) {
            EXPECT_TRUE(safeStart(plan.text, starts[i])) << plan.name << ": a part begins at " << starts[i];
            if (i) {
                EXPECT_GT(starts[i], starts[i - 1]) << plan.name;
            }
        }
    }
}

// Files above the size from which glmReadOBJParallel reads in parts, with
// lines that give no place to begin a part for longer than it looks.
TEST(ParallelReader, ReadsLargeFilesThatGiveNoPlaceToCutAsOneThread)
{
    TempDir dir;
    dir.write("m.mtl", kLibrary);
    const size_t search = glm_internal::partStartSearchBytes();
    const std::string body = "mtllib m.mtl\n" + grid(150, "\n");  // about 2 MB
    std::string indented;
    for (const std::string& line : lines(body)) indented += "  " + line + "\n";
    std::string faceOverLines = "f 1 2 3";
    while (faceOverLines.size() < 2 * search) faceOverLines += "\n" + std::to_string(faceOverLines.size() % 40000 + 1);
    std::string longFace = "f";
    while (longFace.size() < 2 * search) longFace += " " + std::to_string(longFace.size() % 40000 + 1);
    const std::string longWord(2 * search, 'w');
    struct Big {
        const char* name;
        std::string text;
    };
    const Big bigs[] = {
        {"indented lines", indented + indented},
        {"a face over many lines", body + faceOverLines + "\n" + body},
        {"a long comment", body + "# " + std::string(2 * search, 'v') + "\n" + body},
        {"a long face", body + longFace + "\n" + body},
        {"a long group name", body + "g " + longWord + "\nf 1 2 3\n" + body},
        {"a long material name", body + "usemtl " + longWord + "\nf 1 2 3\n" + body},
        {"no line end at all", "v 1 2 3 " + longFace + " " + longFace + " " + longFace},
    };
    for (const Big& big : bigs) {
        ASSERT_GT(big.text.size(), size_t{4} << 20) << big.name;
        const std::string path = dir.write("big.obj", big.text);
        const Reading expected = readWith([&] { return glmReadOBJ(path.c_str()); });
        for (unsigned int threads : {2u, 5u}) {
            expectSame(expected, readWith([&] { return glmReadOBJParallel(path.c_str(), threads); }),
                       std::string(big.name) + ", " + std::to_string(threads) + " threads");
        }
    }
}

#if defined(__SANITIZE_ADDRESS__)
#define VELMORA_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VELMORA_TEST_ASAN 1
#endif
#endif

// A digest of everything a read gives, taken without allocating, so that a
// process short of memory can tell its model from the expected one.
uint64_t digestOf(const GlmModel* m)
{
    uint64_t hash = 14695981039346656037u;
    const auto add = [&hash](const void* data, size_t size) {
        for (size_t i = 0; i < size; i++) hash = (hash ^ static_cast<const unsigned char*>(data)[i]) * 1099511628211u;
    };
    const unsigned int counts[] = {m->nverts, m->nnorms, m->nuvs, m->ntris, m->nmtls, m->ngrps};
    add(counts, sizeof counts);
    add(m->vertices, (m->nverts + size_t{1}) * 3 * sizeof(float));
    if (m->normals) add(m->normals, (m->nnorms + size_t{1}) * 3 * sizeof(float));
    if (m->uvs) add(m->uvs, (m->nuvs + size_t{1}) * 2 * sizeof(float));
    add(m->tris, m->ntris * sizeof(GlmTriangle));
    for (const GlmGroup* g = m->grps; g; g = g->next) {
        add(g->name, std::strlen(g->name));
        add(&g->material, sizeof g->material);
        add(g->tris, g->ntris * sizeof(unsigned int));
    }
    for (unsigned int i = 0; i < m->nmtls; i++) add(m->mtls[i].name, std::strlen(m->mtls[i].name));
    return hash;
}

// The address space the process takes now.
rlim_t addressSpace()
{
    FILE* statm = std::fopen("/proc/self/statm", "r");
    unsigned long pages = 0;
    if (statm) {
        if (std::fscanf(statm, "%lu", &pages) != 1) pages = 0;
        std::fclose(statm);
    }
    return static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE));
}

const char* const kOutOfMemory = "glmReadOBJ(): out of memory\n";

struct OutOfMemoryFailure {
    int calls = 0;
    int status = 0;
    char message[256] = {};
};

void recordOutOfMemory(int status, const char* message, void* user)
{
    auto* failure = static_cast<OutOfMemoryFailure*>(user);
    failure->calls++;
    failure->status = status;
    std::snprintf(failure->message, sizeof failure->message, "%s", message);
}

// The reading of RunsOutOfMemoryCleanlyWhereverItRunsOut in a fresh process,
// whose address space holds none of the reserves that earlier tests' threads
// left: the file, the address space to allow above what the process takes,
// the threads, whether a handler is installed and the model's digest come
// in the environment. Ends the process: 0 with the model, 1 with the
// reader's out-of-memory failure (and with a handler nothing left held),
// else another status.
[[noreturn]] void readShortOfMemory(const char* setting)
{
    unsigned long long extraMiB = 0, expected = 0;
    unsigned int threads = 0, handler = 0;
    char path[4096] = {};
    if (std::sscanf(setting, "%llu %u %u %llu %4095s", &extraMiB, &threads, &handler, &expected, path) != 5) _exit(120);
    OutOfMemoryFailure failure;
    if (handler) {
        // A first failure, before memory is counted: the first exception
        // of a process leaves the unwinder's tables allocated for good.
        glmSetErrorHandler(recordOutOfMemory, &failure);
        if (glmReadOBJ("") || failure.calls != 1) _exit(123);
        failure = {};
    }
    const rlimit limit{addressSpace() + static_cast<rlim_t>(extraMiB << 20), RLIM_INFINITY};
    const size_t heldBefore = mallinfo2().uordblks;
    if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(121);
    GlmModel* read = glmReadOBJParallel(path, threads);
    if (read) _exit(digestOf(read) == expected ? 0 : 3);
    if (failure.calls != 1 || failure.status != 1 || std::strcmp(failure.message, kOutOfMemory) != 0) _exit(4);
    // The threading library keeps a few hundred bytes for each thread it
    // started, with the stacks it keeps for later threads; any buffer or
    // array of the reader is larger than what is allowed for that.
    constexpr size_t kThreadsKeep = size_t{16} << 10;
    _exit(mallinfo2().uordblks <= heldBefore + kThreadsKeep ? 1 : 5);
}

// However little memory the process may take, and however many threads it
// reads on, a read in parts gives the whole model or the reader's own
// out-of-memory failure: never an abort, and with a handler nothing held.
TEST(ParallelReader, RunsOutOfMemoryCleanlyWhereverItRunsOut)
{
    if (const char* setting = std::getenv("VELMORA_READ_SHORT_OF_MEMORY")) readShortOfMemory(setting);
#if defined(VELMORA_TEST_ASAN)
    GTEST_SKIP() << "the address sanitizer reserves more address space than any limit here";
#else
    TempDir dir;
    dir.write("m.mtl", kLibrary);
    const std::string path = dir.write("big.obj", "mtllib m.mtl\n" + grid(260, "\n"));
    ASSERT_EQ(path.find(' '), std::string::npos);
    uint64_t expected = 0;
    const Reading whole = readWith([&] {
        GlmModel* model = glmReadOBJ(path.c_str());
        if (model) expected = digestOf(model);
        return model;
    });
    ASSERT_TRUE(whole.failure.empty());
    const std::string digest = std::to_string(expected);
    int failures = 0, models = 0;
    for (unsigned int extraMiB : {0u, 1u, 2u, 4u, 8u, 12u, 16u, 24u, 32u, 48u, 64u, 128u, 512u}) {
        for (unsigned int threads : {2u, 5u, 64u}) {
            for (unsigned int handler : {0u, 1u}) {
                const std::string what = std::to_string(extraMiB) + " MiB more, " + std::to_string(threads) + " threads"
                                         + (handler ? ", a handler" : "");
                const std::string setting = std::to_string(extraMiB) + " " + std::to_string(threads) + " " + std::to_string(handler)
                                            + " " + digest + " " + path;
                const ChildResult child = runInChild([&] {
                    setenv("VELMORA_READ_SHORT_OF_MEMORY", setting.c_str(), 1);
                    execl("/proc/self/exe", "library_tests", "--gtest_filter=ParallelReader.RunsOutOfMemoryCleanlyWhereverItRunsOut",
                          static_cast<char*>(nullptr));
                    _exit(122);
                });
                ASSERT_TRUE(child.exited) << what << ": signal " << child.signal << "\n" << child.err;
                ASSERT_TRUE(child.status == 0 || child.status == 1) << what << ": status " << child.status << "\n" << child.err;
                EXPECT_EQ(child.err, child.status == 1 && !handler ? kOutOfMemory : "") << what;
                (child.status ? failures : models)++;
            }
        }
    }
    // The limits reach from failing at once to reading the whole model.
    EXPECT_GT(failures, 0);
    EXPECT_GT(models, 0);
#endif
}

// Rewrites the file at path with text, putting its times back when keepTimes
// is set, so that only the text tells that it changed.
void rewrite(const std::string& path, const std::string& text, bool keepTimes)
{
    struct stat before{};
    ASSERT_EQ(stat(path.c_str(), &before), 0);
    const int fd = open(path.c_str(), O_WRONLY | O_TRUNC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    if (keepTimes) {
        const timespec times[2] = {before.st_atim, before.st_mtim};
        ASSERT_EQ(futimens(fd, times), 0);
    }
    close(fd);
}

// A change after the counting scan that the counts show is rejected; one
// that keeps every count, with the file's times put back, reads the file as
// it is after the change, as a read of it afresh does.
TEST(ParallelReader, AFileChangedAfterItWasCountedIsRejectedOrReadAsItIsNow)
{
    TempDir dir;
    // Laid out byte for byte alike, their groups' sizes unlike.
    std::string a = "v 1 2 3\nv 2 3 4\nv 3 4 5\n", b = a;
    for (int i = 0; i < 400; i++) {
        a += std::string("g ") + "ab"[i % 2] + "\nf 1 2 3\n";
        b += std::string("g ") + "ab"[i % 3 == 0] + "\nf 1 2 3\n";
    }
    std::string moreVertices = a;
    moreVertices.replace(moreVertices.find("g a\n"), 4, "v 9\n");
    struct Change {
        const char* name;
        std::string text;
        bool keepTimes;
        bool countsKept;  // every count the scan took holds for the changed file
    };
    const Change changes[] = {
        {"groups sized otherwise, times put back", b, true, true},
        {"a vertex more, as long, times put back", moreVertices, true, false},
        {"cut in the middle of a line", a.substr(0, a.size() / 2 + 3), false, false},
        {"grown by faces", a + "f 1 2 3\nf 3 2 1\n", false, false},
        {"a library named first that is not there", "mtllib gone.mtl\n" + a, false, false},
        {"emptied, times put back", "", true, false},
    };
    const std::string path = dir.path("x.obj");
    for (const Change& change : changes) {
        for (size_t partBytes : {size_t{16}, size_t{300}}) {
            for (size_t window : {size_t{16}, size_t{1} << 20}) {
                SCOPED_TRACE(std::string(change.name) + ", parts of " + std::to_string(partBytes) + ", windows of " + std::to_string(window));
                struct Call {
                    const std::string* path;
                    const Change* change;
                } call{&path, &change};
                const auto apply = [](void* user) {
                    const auto* call = static_cast<const Call*>(user);
                    rewrite(*call->path, call->change->text, call->change->keepTimes);
                };
                dir.write("x.obj", a);
                const Reading parts = readWith([&] { return glm_internal::readObjInParts(path.c_str(), 3, partBytes, partBytes, window, apply, &call); });
                if (window >= a.size()) {  // a file that fits a window is read whole, on one thread, as glmReadOBJ reads it
                    dir.write("x.obj", a);
                    expectSame(readWith([&] { return glm_internal::readObjPausing(path.c_str(), window, apply, &call); }), parts, "");
                } else if (change.countsKept) {
                    dir.write("x.obj", change.text);
                    expectSame(readWith([&] { return glmReadOBJ(path.c_str()); }), parts, "");
                } else {
                    EXPECT_EQ(parts.failure, "status 1: glmReadOBJ() failed: data file \"" + path + "\" changed while it was read.\n");
                }
            }
        }
    }
}

} // namespace
