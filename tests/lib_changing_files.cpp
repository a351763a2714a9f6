// Files that change while they are read, and the windows a large file is
// read through: an unchanged file reads the same through any window, and a
// changing one gives a sound model or the "changed while it was read" error,
// never a fault.
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "glm/glm.h"
#include "glm/read_seam.h"
#include "support/child.h"
#include "support/files.h"
#include "support/model_checks.h"

namespace {

std::string repeat(const std::string& text, int times)
{
    std::string result;
    for (int i = 0; i < times; i++) result += text;
    return result;
}

std::string changedMessage(const std::string& path)
{
    return "glmReadOBJ() failed: data file \"" + path + "\" changed while it was read.\n";
}

// A window no file here comes near: the file is read once, whole.
constexpr size_t kWhole = size_t{1} << 30;

// Reads path through windows of window bytes with a recording handler,
// running between when the reader first comes to the end of what it holds.
ReadOutcome readThrough(const std::string& path, size_t window, const std::function<void()>& between = {})
{
    ReadOutcome outcome;
    struct Call {
        const std::string* path;
        size_t window;
        const std::function<void()>* between;
        ReadOutcome* outcome;
    } call{&path, window, &between, &outcome};
    withRecordingHandler(outcome, [](void* c) {
        auto* call = static_cast<Call*>(c);
        call->outcome->model = glm_internal::readObjPausing(
            call->path->c_str(), call->window,
            [](void* user) {
                const auto* between = static_cast<const std::function<void()>*>(user);
                if (*between) (*between)();
            },
            const_cast<std::function<void()>*>(call->between));
    }, &call);
    EXPECT_EQ(outcome.model == nullptr, outcome.failed) << "a model and a failure, or neither: " << outcome.message;
    return outcome;
}

// Everything a read through window prints, then the model it gives.
std::string printedRead(const std::string& path, size_t window)
{
    const ChildResult child = runInChild([&] {
        GlmModel* model = glm_internal::readObjPausing(path.c_str(), window, nullptr, nullptr);
        std::fputs(describeModel(model).c_str(), stdout);
        glmReleaseModel(model);
    });
    EXPECT_TRUE(child.exited) << "signal " << child.signal;
    return "status " + std::to_string(child.status) + "\n" + child.out + child.err;
}

const size_t kWindows[] = {1, 2, 3, 4, 5, 7, 8, 13, 16, 31, 32, 33, 47, 64, 100, 257, 1000, kWhole};

TEST(ReadWindows, AnUnchangedFileReadsTheSameThroughAnyWindow)
{
    TempDir dir;
    dir.write("first.mtl", "newmtl red\nKd 1 0 0\nnewmtl blue\nKd 0 0 1\n");
    dir.write("second.mtl", "newmtl blue\r\nKd 0 1 0\r\nnewmtl red\r\nNs 500\r\n");
    std::string face40 = "f";
    for (int i = 0; i < 40; i++) face40 += " " + std::to_string(1 + i % 5);
    // Every kind of line, with faces over several lines, runs of faces on
    // one line, lines longer than small windows and all three line ends.
    const std::string model =
        "\xEF\xBB\xBF# every kind of line\r\n"
        "mtllib first.mtl\n"
        "v 0 0 0\nv 1.5 0 0\r\nv 0 1 0\rv 1 1 -2.25\nv 0.5 0.5 3e2 1\n"
        "vt 0 0\nvt 1 0 0.5\nvt 0 1\n"
        "vn 0 0 1\nvn 0 1 0\n"
        "g body part\nusemtl red\nf 1/1/1 2/2/1 3/3/2\nf 1//1 3//2 4//1 5//2\n"
        "f 1 2\n3 4\r\n\r\n  5\n"
        "# " + repeat("long comment ", 30) + "\n"
        + face40 + "\n"
        "g other\nusemtl missing\nf -1 -2 -3\nf 1/1 2/2 3/3 f 2 3 4 f 3 4 5\n"
        "g body part\r\nusemtl blue\nf 2 3 4\n  f 3 4 5 f\n"
        "mtllib second.mtl\n"
        "o thing\ns 1\nl 1 2\nvt 0.25 0.75\n"
        "g last";
    const std::string path = dir.write("model.obj", model);
    const std::string whole = printedRead(path, kWhole);
    ASSERT_NE(whole.find("glmFindMaterial():  can't find material \"missing\".\n"), std::string::npos) << whole;
    ASSERT_NE(whole.find("g \" last\""), std::string::npos) << whole;
    for (size_t window : kWindows) {
        EXPECT_EQ(printedRead(path, window), whole) << "window " << window;
    }
}

TEST(ReadWindows, MessagesNameTheLineWhateverTheWindow)
{
    TempDir dir;
    // Lines end in CR LF, CR and LF; the index 9 stands on line 8.
    const std::string path = dir.write("model.obj", "v 0 0 0\r\nv 1 0 0\rv 0 1 0\n\r\n# c\r\rf 1 2\n3 9\n");
    const std::string message = "glmReadOBJ() failed: vertex index 9 out of range in data file \"" + path + "\", line 8.\n";
    for (size_t window : kWindows) {
        const ReadOutcome outcome = readThrough(path, window);
        EXPECT_EQ(outcome.message, message) << "window " << window;
        EXPECT_EQ(outcome.status, 1) << "window " << window;
    }
}

// ---- Changes while it is read ----------------------------------------------

const std::string kVertices = "v 0 0 0\nv 1 0 0\nv 0 1 0\n";
const std::string kTwenty = repeat("f 1 2 3\n", 20);
// The group "a" has one triangle and "b" twenty; the version written over
// it swaps them, byte for byte as long. Its first 16 bytes, the first window
// of a read through windows of 16, are two whole lines.
const std::string kVersionA = kVertices + "g a\nf 1 2 3\ng b\n" + kTwenty;
const std::string kVersionB = kVertices + "g a\n" + kTwenty + "g b\nf 1 2 3\n";

void writeInPlace(const std::string& path, const std::string& text)
{
    const int fd = open(path.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(pwrite(fd, text.data(), text.size(), 0), static_cast<ssize_t>(text.size()));
    close(fd);
}

void cutTo(const std::string& path, off_t size) { ASSERT_EQ(truncate(path.c_str(), size), 0); }

// A time long past, so that any write after it shows in the file's times.
void backdate(const std::string& path)
{
    const timespec times[2] = {{978307200, 0}, {978307200, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// What reading path prints and returns, in a child.
std::string childRead(const std::string& path, size_t window, const std::function<void()>& pause = {})
{
    const ChildResult child = runInChild([&] {
        GlmModel* model = glm_internal::readObjPausing(path.c_str(), window,
            [](void* user) {
                const auto* pause = static_cast<const std::function<void()>*>(user);
                if (*pause) (*pause)();
            },
            const_cast<std::function<void()>*>(&pause));
        if (model) glmReleaseModel(model);
    });
    EXPECT_TRUE(child.exited) << "signal " << child.signal;
    return "status " + std::to_string(child.status) + "\nout: " + child.out + "\nerr: " + child.err;
}

TEST(ChangingFile, EachChangeWhileItIsReadGivesASoundModelOrTheError)
{
    TempDir dir;
    const std::string path = dir.path("x.obj");
    // kFirstVersion: the file as it was opened; kNewVersion: what reading
    // the changed file gives (the first window is the same in both, the rest
    // is read after the change, which left no trace in the file's size or
    // times); kRejected: the "changed while it was read" error.
    enum Outcome { kRejected, kFirstVersion, kNewVersion };
    struct Case {
        const char* change;
        std::function<void()> apply;
        Outcome windowed, whole;  // through windows of 16 bytes, and read whole
    };
    const Case cases[] = {
        {"a small group gets more triangles", [&] { writeInPlace(path, kVersionB); }, kRejected, kRejected},
        {"the same change with the file's times put back",
         [&] { writeInPlace(path, kVersionB); backdate(path); }, kNewVersion, kFirstVersion},
        {"more v lines", [&] { dir.write("x.obj", kVertices + kVersionA); }, kRejected, kRejected},
        {"more v lines, as long, times put back",
         [&] { writeInPlace(path, kVertices + kVertices + "g a\nf 1 2 3\ng b\n" + repeat("f 1 2 3\n", 17)); backdate(path); },
         kNewVersion, kFirstVersion},
        {"fewer lines", [&] { dir.write("x.obj", kVertices + "g a\nf 1 2 3\n"); }, kRejected, kRejected},
        {"another group, times put back",
         [&] { writeInPlace(path, kVertices + "g a\nf 1 2 3\ng c\n" + kTwenty); backdate(path); }, kNewVersion, kFirstVersion},
        {"an unknown v token, times put back",
         [&] { writeInPlace(path, "v 0 0 0\nv 1 0 0\nvp 0 1 \n" + kVersionA.substr(kVertices.size())); backdate(path); },
         kNewVersion, kFirstVersion},
        {"a face naming vertices the file no longer has",
         [&] { writeInPlace(path, kVertices + "g a\nf 7 8 9\n"); }, kRejected, kRejected},
        {"a library named that is not there, as the file's lines then give",
         [&] { writeInPlace(path, kVertices + "mtllib gone.mtl\nusemtl x\n" + kTwenty); }, kRejected, kRejected},
        {"other numbers, as long", [&] { writeInPlace(path, "v 9 9 9\nv 8 8 8\nv 7 7 7\n" + kVersionA.substr(kVertices.size())); },
         kRejected, kRejected},
        {"truncated to nothing", [&] { cutTo(path, 0); }, kRejected, kRejected},
        {"truncated in the middle of a line", [&] { cutTo(path, static_cast<off_t>(kVertices.size() + 9)); }, kRejected, kRejected},
        {"replaced by another file", [&] {
             dir.write("y.obj", kVersionB);
             ASSERT_EQ(std::rename(dir.path("y.obj").c_str(), path.c_str()), 0);
         }, kFirstVersion, kFirstVersion},
    };
    dir.write("first.obj", kVersionA);
    const std::string first = describeModel(readThrough(dir.path("first.obj"), kWhole).model);

    for (const Case& c : cases) {
        for (const size_t window : {size_t{16}, kWhole}) {
            SCOPED_TRACE(std::string(c.change) + (window == kWhole ? ", read whole" : ", through windows"));
            const Outcome expected = window == kWhole ? c.whole : c.windowed;
            dir.write("x.obj", kVersionA);
            backdate(path);
            const ReadOutcome outcome = readThrough(path, window, c.apply);
            if (expected == kRejected) {
                EXPECT_EQ(outcome.model, nullptr);
                EXPECT_EQ(outcome.message, changedMessage(path));
                EXPECT_EQ(outcome.status, 1);
            } else if (expected == kFirstVersion) {
                ASSERT_NE(outcome.model, nullptr) << outcome.message;
                expectSoundModel(outcome.model);
                EXPECT_EQ(describeModel(outcome.model), first);
            } else {
                if (outcome.model) expectSoundModel(outcome.model);
                const ReadOutcome changed = readThrough(path, window);
                EXPECT_EQ(describeModel(outcome.model), describeModel(changed.model));
                EXPECT_EQ(outcome.message, changed.message);
                EXPECT_NE(describeModel(outcome.model), first);
            }

            // Without a handler: the message on standard error, status 1.
            dir.write("x.obj", kVersionA);
            backdate(path);
            const std::string printed = childRead(path, window, c.apply);
            if (expected == kRejected) EXPECT_EQ(printed, "status 1\nout: \nerr: " + changedMessage(path));
            else if (expected == kFirstVersion) EXPECT_EQ(printed, "status 0\nout: \nerr: ");
            else EXPECT_EQ(printed, childRead(path, window));
        }
    }
}

// ---- Changes by another process --------------------------------------------

TEST(ChangingFile, AnotherProcessRewritingItThroughoutLeavesEveryReadSoundOrRejected)
{
    TempDir dir;
    // Two versions laid out byte for byte alike, their groups' sizes unlike:
    // whatever mixture of them a read sees is a file, its prefixes too.
    std::string a = kVertices, b = kVertices;
    for (int i = 0; i < 3000; i++) {
        a += std::string("g ") + "ab"[i % 2] + "\nf 1 2 3\n";
        b += std::string("g ") + "ab"[i % 3 == 0] + "\nf 1 2 3\n";
    }
    const std::string path = dir.write("x.obj", a);

    const pid_t writer = fork();
    ASSERT_GE(writer, 0);
    if (writer == 0) {
        const int fd = open(path.c_str(), O_WRONLY);
        for (unsigned int round = 0; fd >= 0; round++) {
            const std::string& text = round % 2 ? b : a;
            if (round % 7 == 0 && ftruncate(fd, static_cast<off_t>(text.size() / 3)) != 0) break;
            if (pwrite(fd, text.data(), text.size(), 0) < 0) break;
            usleep(round % 4 * 1000);  // now and then long enough for whole reads
        }
        _exit(0);
    }

    int sound = 0, rejected = 0;
    const size_t windows[] = {64, 4096, glm_internal::readWindowBytes()};
    for (int read = 0; read < 1500; read++) {
        const size_t window = windows[read % 3];
        const ReadOutcome outcome = readThrough(path, window);
        if (outcome.model) {
            expectSoundModel(outcome.model);
            sound++;
        } else {
            EXPECT_EQ(outcome.message, changedMessage(path)) << "read " << read;
            rejected++;
        }
        if (testing::Test::HasFailure()) break;
    }
    kill(writer, SIGKILL);
    waitpid(writer, nullptr, 0);
    std::printf("%d sound reads, %d rejected\n", sound, rejected);
}

// ---- Material libraries named again ----------------------------------------

TEST(ChangingFile, ALibraryNamedAgainIsReadAgainWhenItChanged)
{
    TempDir dir;
    dir.write("a.mtl", "newmtl old\nKd 0.5 0.5 0.5\n");
    dir.write("b.mtl", "newmtl other\n");
    // The first window of 16 bytes is the first line: a.mtl changes after it
    // is read, before the lines that name it again.
    const std::string path = dir.write("model.obj",
        "mtllib a.mtl\nmtllib b.mtl\nmtllib a.mtl\n"
        "v 0 0 0\ng x\nusemtl new\nf 1 1 1\n");
    const ReadOutcome outcome =
        readThrough(path, 16, [&] { dir.write("a.mtl", "newmtl first\nnewmtl new\nKd 0.25 0.5 0.75\n"); });
    ASSERT_NE(outcome.model, nullptr) << outcome.message;
    const GlmModel& model = *outcome.model;
    ASSERT_EQ(model.nmtls, 3u);
    EXPECT_STREQ(model.mtls[2].name, "new");
    EXPECT_FLOAT_EQ(model.mtls[2].diffuse[2], 0.75f);
    EXPECT_EQ(model.grps->material, 2u);
    EXPECT_STREQ(model.mtllib, "a.mtl");
}

TEST(ChangingFile, ALibraryNamedAgainUnchangedGivesWhatReadingItAnewGives)
{
    TempDir dir;
    const std::string library = "newmtl red\nKd 1 0 0\nNs 100\nnewmtl red\nnewmtl blue\nKa 0 0 1\n";
    dir.write("a.mtl", library);
    dir.write("b.mtl", "newmtl green\n");
    const std::string faces = "v 0 0 0\ng x\nusemtl red\nf 1 1 1\ng y\nusemtl blue\nf 1 1 1\ng z\nusemtl green\n";
    const std::string once = describeModel(readObjText(dir, "mtllib a.mtl\n" + faces).model);
    for (const char* lines : {"mtllib a.mtl\nmtllib a.mtl\n", "mtllib a.mtl\nmtllib b.mtl\nmtllib a.mtl\n",
                              "mtllib b.mtl\nmtllib a.mtl\nmtllib b.mtl\nmtllib a.mtl\n"}) {
        const ChildResult child = runInChild([&] {
            ReadOutcome outcome = readObjText(dir, lines + faces);
            std::fputs(describeModel(outcome.model).c_str(), stderr);
        });
        EXPECT_EQ(child.err, once) << lines;
        EXPECT_EQ(child.out, "glmFindMaterial():  can't find material \"green\".\n") << lines;
    }
}

} // namespace
