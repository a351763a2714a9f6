// Writes that never lose data: a failed or interrupted write leaves the old
// files as they were, a replaced file keeps its permission bits and links,
// and names taken from the model decide nothing outside the output's folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "glm/glm.h"
#include "support/child.h"
#include "support/files.h"
#include "support/recorded_failure.h"
#include "support/hand_model.h"

namespace {

namespace fs = std::filesystem;

// The directory part of a path, up to and including its last '/'.
std::string directoryOf(const std::string& path)
{
    return path.substr(0, path.rfind('/') + 1);
}

// entry's name below root; fs::relative would follow a link.
std::string nameBelow(const fs::directory_entry& entry, const std::string& root)
{
    return entry.path().string().substr(root.size() + 1);
}

// Every file, link and directory under root with what it holds: content and
// permission bits, a link's target. Two equal snapshots: nothing changed.
std::map<std::string, std::string> snapshot(const std::string& root)
{
    std::map<std::string, std::string> entries;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root)) {
        const std::string name = nameBelow(entry, root);
        struct stat status {};
        lstat(entry.path().c_str(), &status);
        std::string what = std::to_string(status.st_mode);
        if (S_ISLNK(status.st_mode)) what += " -> " + fs::read_symlink(entry.path()).string();
        else if (S_ISREG(status.st_mode)) what += " " + readFile(entry.path().string());
        entries[name] = what;
    }
    return entries;
}

// A model of vertices vertex lines and materials materials, each with a
// different colour, in one group using the last; read, as far as the
// writers care, from from.
HandModel makeWriterModel(unsigned int vertices, unsigned int materials, const char* mtllib, const std::string& from)
{
    std::vector<Vec3> points;
    for (unsigned int i = 0; i < vertices; ++i) points.push_back({static_cast<float>(i), 0.5f, -0.25f});
    HandModel model(makeModel(points, {{1, 2, 3}}));
    for (unsigned int i = 0; i < materials; ++i) {
        const float shade = static_cast<float>(i) / static_cast<float>(materials);
        addMaterial(model.get(), i == 0 ? "default" : ("m" + std::to_string(i)).c_str(), {shade, 0.1f, 0.2f},
                    {0.3f, shade, 0.4f}, {0.5f, 0.6f, shade}, 32);
    }
    if (materials > 0) model->grps->material = materials - 1;
    if (mtllib) model->mtllib = strdup(mtllib);
    std::free(model->path);
    model->path = strdup(from.c_str());
    return model;
}

// ---- Failures -------------------------------------------------------------

void exitAtOnce(int, const char*, void*) { _exit(7); }

TEST(WriteFailures, AFullDeviceIsReportedByBothWriters)
{
    TempDir dir;
    HandModel model = makeWriterModel(4, 2, "parts.mtl", dir.path("in.obj"));
    const ChildResult obj = runInChild([&] { glmWriteOBJ(model.get(), "/dev/full", 0); });
    EXPECT_EQ(obj.status, 1);
    EXPECT_EQ(obj.err, "glmWriteOBJ() failed: can't write file \"/dev/full\".\n");

    const ChildResult mtl = runInChild([&] { glmWriteMTL(model.get(), "/dev/model.obj", "full"); });
    EXPECT_EQ(mtl.status, 1);
    EXPECT_EQ(mtl.err, "glmWriteMTL() failed: can't write file \"/dev/full\".\n");

    // The library of a model written to a regular file leads to the device:
    // the OBJ file that was there stays, and nothing else is left.
    dir.write("model.obj", "the model before\n");
    ASSERT_EQ(symlink("/dev/full", dir.path("parts.mtl").c_str()), 0);
    const auto before = snapshot(dir.path());
    const ChildResult both = runInChild([&] { glmWriteOBJ(model.get(), dir.path("model.obj").c_str(), DRAW_MATERIAL); });
    EXPECT_EQ(both.status, 1);
    EXPECT_EQ(both.err, "glmWriteMTL() failed: can't write file \"" + dir.path("parts.mtl") + "\".\n");
    EXPECT_EQ(snapshot(dir.path()), before);
}

// How a failing write ends: the library's exit, a handler that returns, a
// handler that ends the process itself, or the kernel's signal for a file
// past the size limit, which kills the process in the middle of writing.
enum class Ending { kExit, kHandlerReturns, kHandlerExits, kKilled };

struct LimitCase {
    const char* name;
    Ending ending;
    bool bigLibrary;  // the library is past the limit, else the OBJ file
    bool direct;      // through glmWriteMTL, else glmWriteOBJ
};

const LimitCase kLimitCases[] = {
    {"OBJ, exit", Ending::kExit, false, false},
    {"OBJ, handler returns", Ending::kHandlerReturns, false, false},
    {"OBJ, handler exits", Ending::kHandlerExits, false, false},
    {"OBJ, killed", Ending::kKilled, false, false},
    {"library, exit", Ending::kExit, true, false},
    {"library, handler returns", Ending::kHandlerReturns, true, false},
    {"library, handler exits", Ending::kHandlerExits, true, false},
    {"library, killed", Ending::kKilled, true, false},
    {"glmWriteMTL, exit", Ending::kExit, true, true},
    {"glmWriteMTL, handler returns", Ending::kHandlerReturns, true, true},
    {"glmWriteMTL, killed", Ending::kKilled, true, true},
};

TEST(WriteFailures, PastTheSizeLimitTheOldFilesStayAndNoTemporaryIsLeft)
{
    const rlim_t kLimit = 16 * 1024;
    for (const LimitCase& test : kLimitCases) {
        SCOPED_TRACE(test.name);
        TempDir dir;
        dir.write("model.obj", "the model before\n");
        dir.write("parts.mtl", "newmtl before\nmap_Kd before.ppm\n");
        HandModel model = makeWriterModel(test.bigLibrary ? 4 : 2000, test.bigLibrary ? 400 : 2, "parts.mtl", dir.path("in.obj"));
        const std::string obj = dir.path("model.obj");
        const auto before = snapshot(dir.path());
        const ChildResult child = runInChild([&] {
            if (test.ending != Ending::kKilled) signal(SIGXFSZ, SIG_IGN);
            const rlimit limit{kLimit, kLimit};
            const rlimit noCore{0, 0};
            if (setrlimit(RLIMIT_FSIZE, &limit) != 0 || setrlimit(RLIMIT_CORE, &noCore) != 0) _exit(3);
            RecordedFailure reported;
            if (test.ending == Ending::kHandlerReturns) glmSetErrorHandler(recordFailure, &reported);
            if (test.ending == Ending::kHandlerExits) glmSetErrorHandler(exitAtOnce, nullptr);
            if (test.direct) glmWriteMTL(model.get(), obj.c_str(), "parts.mtl");
            else glmWriteOBJ(model.get(), obj.c_str(), DRAW_MATERIAL);
            std::fputs(reported.message.c_str(), stdout);
            std::fflush(stdout);
            _exit(reported.status == 1 ? 5 : 6);
        });
        const std::string message = test.bigLibrary ? "glmWriteMTL() failed: can't write file \"" + dir.path("parts.mtl") + "\".\n"
                                                    : "glmWriteOBJ() failed: can't write file \"" + obj + "\".\n";
        switch (test.ending) {
        case Ending::kExit:
            EXPECT_EQ(child.status, 1);
            EXPECT_EQ(child.err, message);
            break;
        case Ending::kHandlerReturns:
            EXPECT_EQ(child.status, 5);
            EXPECT_EQ(child.out, message);
            break;
        case Ending::kHandlerExits:
            EXPECT_EQ(child.status, 7);
            break;
        case Ending::kKilled:
            EXPECT_EQ(child.signal, SIGXFSZ);
            break;
        }
        EXPECT_EQ(snapshot(dir.path()), before);
    }
}

// ---- Replacing --------------------------------------------------------------

mode_t permissionsOf(const std::string& path)
{
    struct stat status {};
    stat(path.c_str(), &status);
    return status.st_mode & 07777;
}

TEST(AtomicWrite, AReplacedFileKeepsItsPermissionBitsAndANewOneHasWhatOpeningGives)
{
    TempDir dir;
    HandModel model = makeWriterModel(3, 2, "parts.mtl", dir.path("in.obj"));
    dir.write("kept.obj", "old\n");
    dir.write("parts.mtl", "old\n");
    ASSERT_EQ(chmod(dir.path("kept.obj").c_str(), 0604), 0);
    ASSERT_EQ(chmod(dir.path("parts.mtl").c_str(), 0640), 0);
    const ChildResult child = runInChild([&] {
        umask(027);
        glmWriteOBJ(model.get(), dir.path("kept.obj").c_str(), DRAW_MATERIAL);
        glmWriteOBJ(model.get(), dir.path("new027.obj").c_str(), 0);
        umask(0);
        glmWriteOBJ(model.get(), dir.path("new000.obj").c_str(), 0);
    });
    ASSERT_EQ(child.status, 0) << child.err;
    EXPECT_NE(readFile(dir.path("kept.obj")), "old\n");
    EXPECT_NE(readFile(dir.path("parts.mtl")), "old\n");
    EXPECT_EQ(permissionsOf(dir.path("kept.obj")), 0604u);
    EXPECT_EQ(permissionsOf(dir.path("parts.mtl")), 0640u);
    EXPECT_EQ(permissionsOf(dir.path("new027.obj")), 0640u);
    EXPECT_EQ(permissionsOf(dir.path("new000.obj")), 0666u);
}

// Hides /proc under an empty file system, in a mount namespace of the calling
// process's own, so that no nameless temporary can be named: the writer makes
// a named one. False when the process may not.
bool hideProc()
{
    return unshare(CLONE_NEWNS) == 0 && mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
           mount("none", "/proc", "tmpfs", 0, nullptr) == 0;
}

// Without /proc a nameless temporary could not be given its name, so the
// writer makes a named one (".NAME.XXXXXX") instead: it replaces the file as
// well, and a failure removes it before the failure is reported.
TEST(AtomicWrite, WithoutProcANamedTemporaryServesAndAFailureRemovesIt)
{
    TempDir dir;
    HandModel small = makeWriterModel(3, 1, nullptr, dir.path("in.obj"));
    HandModel big = makeWriterModel(2000, 1, nullptr, dir.path("in.obj"));
    glmWriteOBJ(small.get(), dir.path("expected.obj").c_str(), 0);
    const std::string expected = readFile(dir.path("expected.obj"));
    fs::remove(dir.path("expected.obj"));
    const std::string replaced = dir.write("replaced.obj", "old\n");
    const std::string kept = dir.write("kept.obj", "old\n");
    ASSERT_EQ(chmod(replaced.c_str(), 0604), 0);
    const ChildResult child = runInChild([&] {
        if (!hideProc()) _exit(77);
        glmWriteOBJ(small.get(), replaced.c_str(), 0);
        signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{16 * 1024, 16 * 1024};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(3);
        RecordedFailure reported;
        glmSetErrorHandler(recordFailure, &reported);
        glmWriteOBJ(big.get(), kept.c_str(), 0);
        if (reported.message != "glmWriteOBJ() failed: can't write file \"" + kept + "\".\n") _exit(4);
        // The temporary goes before the failure is reported, so that ending
        // the process there leaves none (the handler stands in for the
        // library's exit, after which the leak checker would want /proc).
        glmSetErrorHandler(exitAtOnce, nullptr);
        glmWriteOBJ(big.get(), kept.c_str(), 0);
    });
    if (child.exited && child.status == 77) GTEST_SKIP() << "no mount namespace of its own for the test here";
    EXPECT_EQ(child.status, 7);
    EXPECT_EQ(child.err, "");
    EXPECT_EQ(readFile(replaced), expected);
    EXPECT_EQ(permissionsOf(replaced), 0604u);
    EXPECT_EQ(readFile(kept), "old\n");
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(dir.path())) names.push_back(nameBelow(entry, dir.path()));
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"kept.obj", "replaced.obj"}));
}

// A signal while a file is being written, raised from the kernel's signal
// for a file past the size limit, so that it comes in the middle of the
// write, when the temporary exists.
int signalToRaise = 0;
void raiseWhenPastTheLimit(int) { raise(signalToRaise); }
void exitOnSignal(int) { _exit(9); }

TEST(AtomicWrite, ASignalInTheMiddleOfAWriteLeavesTheOldFilesAndNoTemporary)
{
    struct Case {
        const char* name;
        int signal;
        bool named;        // /proc hidden: the temporary has a name throughout
        bool ownHandler;   // the program handles the signal itself (and exits 9)
    };
    const Case cases[] = {
        {"TERM, named", SIGTERM, true, false},  {"INT, named", SIGINT, true, false},
        {"HUP, named", SIGHUP, true, false},    {"QUIT, named", SIGQUIT, true, false},
        {"TERM, named, the program's handler", SIGTERM, true, true},
        {"TERM, nameless", SIGTERM, false, false}, {"KILL, nameless", SIGKILL, false, false},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        TempDir dir;
        dir.write("model.obj", "the model before\n");
        dir.write("parts.mtl", "newmtl before\n");
        HandModel model = makeWriterModel(2000, 2, "parts.mtl", dir.path("in.obj"));
        const auto before = snapshot(dir.path());
        const ChildResult child = runInChild([&] {
            if (test.named && !hideProc()) _exit(77);
            signalToRaise = test.signal;
            signal(SIGXFSZ, raiseWhenPastTheLimit);
            if (test.ownHandler) signal(test.signal, exitOnSignal);
            const rlimit limit{16 * 1024, 16 * 1024};
            const rlimit noCore{0, 0};
            if (setrlimit(RLIMIT_FSIZE, &limit) != 0 || setrlimit(RLIMIT_CORE, &noCore) != 0) _exit(3);
            glmWriteOBJ(model.get(), dir.path("model.obj").c_str(), DRAW_MATERIAL);
            _exit(4);
        });
        if (child.exited && child.status == 77) GTEST_SKIP() << "no mount namespace of its own for the test here";
        if (test.ownHandler) {
            EXPECT_EQ(child.status, 9);
        } else {
            EXPECT_EQ(child.signal, test.signal) << child.status << child.err;
        }
        EXPECT_EQ(snapshot(dir.path()), before);
    }
}

TEST(AtomicWrite, ALinkStaysAndTheFileItLeadsToIsReplaced)
{
    TempDir dir;
    HandModel model = makeWriterModel(3, 1, nullptr, dir.path("in.obj"));
    dir.write("real/model.obj", "old\n");
    ASSERT_EQ(symlink("real/model.obj", dir.path("link.obj").c_str()), 0);
    ASSERT_EQ(symlink("link.obj", dir.path("chain.obj").c_str()), 0);       // a link to a link
    ASSERT_EQ(symlink("real/fresh.obj", dir.path("dangling.obj").c_str()), 0);  // to a file not yet there
    glmWriteOBJ(model.get(), dir.path("plain.obj").c_str(), 0);
    glmWriteOBJ(model.get(), dir.path("chain.obj").c_str(), 0);
    glmWriteOBJ(model.get(), dir.path("dangling.obj").c_str(), 0);

    const std::string written = readFile(dir.path("plain.obj"));
    ASSERT_NE(written, "");
    EXPECT_EQ(readFile(dir.path("real/model.obj")), written);
    EXPECT_EQ(readFile(dir.path("real/fresh.obj")), written);
    for (const char* link : {"link.obj", "chain.obj", "dangling.obj"}) EXPECT_TRUE(fs::is_symlink(dir.path(link))) << link;
    EXPECT_EQ(fs::read_symlink(dir.path("chain.obj")), "link.obj");
    // Nothing else: no temporary beside a link or its file.
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(dir.path()))
        names.push_back(nameBelow(entry, dir.path()));
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"chain.obj", "dangling.obj", "link.obj", "plain.obj", "real", "real/fresh.obj",
                                               "real/model.obj"}));
}

TEST(AtomicWrite, TargetsThatAreNoRegularFileAreWrittenInPlace)
{
    TempDir dir;
    HandModel model = makeWriterModel(3, 1, nullptr, dir.path("in.obj"));
    glmWriteOBJ(model.get(), dir.path("plain.obj").c_str(), 0);
    const std::string written = readFile(dir.path("plain.obj"));

    // /dev/stdout leads, through /proc, to the file standard output is: that
    // file is written, not replaced by another that standard output no
    // longer reaches.
    const std::string redirected = dir.path("redirected.obj");
    const ChildResult child = runInChild([&] {
        const int fd = open(redirected.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0 || dup2(fd, STDOUT_FILENO) < 0) _exit(3);
        glmWriteOBJ(model.get(), "/dev/stdout", 0);
        struct stat status {};
        if (fstat(STDOUT_FILENO, &status) != 0 || status.st_nlink != 1) _exit(4);
    });
    EXPECT_EQ(child.status, 0) << child.err;
    EXPECT_EQ(readFile(redirected), written);

    // A pipe: what reads it gets the model.
    const std::string fifo = dir.path("pipe.obj");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::string piped;
    std::thread reader([&] { piped = readFile(fifo); });
    glmWriteOBJ(model.get(), fifo.c_str(), 0);
    reader.join();
    EXPECT_EQ(piped, written);
    EXPECT_TRUE(fs::is_fifo(fifo));
}

// A name of standard output (or error) however spelt is written through the
// stream as the shell opened it: after ">>", what the file held stays.
TEST(AtomicWrite, TheStandardStreamsByAnyNameAreWrittenThroughAsTheyWereOpened)
{
    TempDir dir;
    HandModel model = makeWriterModel(3, 2, "parts.mtl", dir.path("in.obj"));
    glmWriteOBJ(model.get(), dir.path("plain.obj").c_str(), 0);
    const std::string written = readFile(dir.path("plain.obj"));
    ASSERT_EQ(symlink("/dev/stdout", dir.path("to-stdout").c_str()), 0);
    ASSERT_EQ(symlink("/proc/self/fd/1", dir.path("to-fd").c_str()), 0);
    ASSERT_EQ(symlink("to-stdout", dir.path("to-link").c_str()), 0);
    ASSERT_EQ(symlink("../../../../../../../../dev/./stderr", dir.path("to-stderr").c_str()), 0);
    struct Case {
        std::string name;
        int stream;  // the descriptor the name leads to
    };
    const Case cases[] = {
        {"/dev/stdout", 1}, {"/dev//stdout", 1}, {"/dev/./stdout", 1}, {"/dev/../dev/stdout", 1},
        {"/proc/self/fd/1", 1}, {"/dev/fd/1", 1}, {"/proc/" + std::to_string(getpid()) + "/../self/fd/1", 1},
        {dir.path("to-stdout"), 1}, {dir.path("to-fd"), 1}, {dir.path("to-link"), 1},
        {"/dev/stderr", 2}, {"/dev///fd/2", 2}, {dir.path("to-stderr"), 2},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        const std::string log = dir.write("log.txt", "kept\n");
        const ChildResult child = runInChild([&] {
            const int fd = open(log.c_str(), O_WRONLY | O_APPEND);
            if (fd < 0 || dup2(fd, test.stream) < 0) _exit(3);
            glmWriteOBJ(model.get(), test.name.c_str(), 0);
            // Writing a stream made nothing beside it.
            if (access("/dev/parts.mtl", F_OK) == 0 || access("/dev/fd/parts.mtl", F_OK) == 0) _exit(5);
        });
        EXPECT_EQ(child.status, 0) << child.err;
        EXPECT_EQ(readFile(log), "kept\n" + written);
    }

    // A material library would go beside the stream, in the system's
    // directories: it cannot be opened, and nothing is written.
    for (const char* name : {"/dev//stdout", "/proc/self/fd/1"}) {
        SCOPED_TRACE(name);
        const std::string log = dir.write("log.txt", "kept\n");
        const ChildResult child = runInChild([&] {
            const int fd = open(log.c_str(), O_WRONLY | O_APPEND);
            if (fd < 0 || dup2(fd, STDOUT_FILENO) < 0) _exit(3);
            glmWriteOBJ(model.get(), name, DRAW_MATERIAL);
        });
        EXPECT_EQ(child.status, 1);
        EXPECT_EQ(child.err, "glmWriteMTL() failed: can't open file \"" + directoryOf(name) + "parts.mtl\".\n");
        EXPECT_EQ(readFile(log), "kept\n");
        const ChildResult direct = runInChild([&] { glmWriteMTL(model.get(), name, "parts.mtl"); });
        EXPECT_EQ(direct.status, 1);
        EXPECT_EQ(direct.err, child.err);
    }
    EXPECT_FALSE(fs::exists("/dev/parts.mtl"));

    // A plain path to the file standard output was sent to is no stream: it
    // is replaced, and the stream goes on to the file that was there.
    const std::string log = dir.write("log.txt", "kept\n");
    const ChildResult child = runInChild([&] {
        const int fd = open(log.c_str(), O_WRONLY | O_APPEND);
        if (fd < 0 || dup2(fd, STDOUT_FILENO) < 0) _exit(3);
        glmWriteOBJ(model.get(), log.c_str(), 0);
        if (write(STDOUT_FILENO, "after\n", 6) != 6) _exit(4);
    });
    EXPECT_EQ(child.status, 0) << child.err;
    EXPECT_EQ(readFile(log), written);
}

TEST(AtomicWrite, AFileThatCannotBeOpenedForWritingIsNotReplaced)
{
    TempDir dir;
    HandModel model = makeWriterModel(3, 1, nullptr, dir.path("in.obj"));
    const std::string locked = dir.write("locked.obj", "old\n");
    ASSERT_EQ(chmod(locked.c_str(), 0444), 0);
    ASSERT_EQ(chmod(dir.path().c_str(), 0777), 0);  // the directory itself is writable
    const ChildResult child = runInChild([&] {
        // Root may write any file: the test runs as nobody.
        if (getuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(3);
        glmWriteOBJ(model.get(), locked.c_str(), 0);
    });
    EXPECT_EQ(child.status, 1);
    EXPECT_EQ(child.err, "glmWriteOBJ() failed: can't open file \"" + locked + "\" to write.\n");
    EXPECT_EQ(readFile(locked), "old\n");
}

// ---- Names from the model ---------------------------------------------------

// A material library name against an output model.obj in out/, beside the
// file in.obj the model was read from: where the library goes (its name on
// the mtllib line), or the failure that refuses it.
struct PathCase {
    const char* name;
    std::string mtllib;
    std::string written;  // the library's name in out/, or "" when refused
    std::string err;      // standard error, after the output directory's path is put for "@"
};

std::string warnedAs(const std::string& mtllib, const std::string& as)
{
    return "glmWriteOBJ() warning: material library \"" + mtllib +
           "\" is not a name inside the directory of \"@/model.obj\"; using \"" + as + "\" there.\n";
}

std::string placed(std::string text, const std::string& out)
{
    for (size_t at; (at = text.find('@')) != std::string::npos;) text.replace(at, 1, out);
    return text;
}

TEST(Containment, TheLibraryIsWrittenOnlyInsideTheOutputDirectory)
{
    TempDir dir;
    const std::string root = dir.path();
    const std::string absolute = root + "/outside/victim.mtl";
    const std::string overwrite = "glmWriteOBJ() failed: material library \"@/model.obj\" would overwrite the OBJ file \"@/model.obj\".\n";
    const PathCase cases[] = {
        {"a plain name", "parts.mtl", "parts.mtl", ""},
        {"a subdirectory", "sub/parts.mtl", "sub/parts.mtl", ""},
        {"absolute", absolute, "victim.mtl", warnedAs(absolute, "victim.mtl")},
        {"climbing out", "../victim.txt", "victim.txt", warnedAs("../victim.txt", "victim.txt")},
        {"climbing further", "../../outside/x/y.mtl", "y.mtl", warnedAs("../../outside/x/y.mtl", "y.mtl")},
        {"climbing back in", "sub/../../victim.txt", "victim.txt", warnedAs("sub/../../victim.txt", "victim.txt")},
        {"the output itself", "model.obj", "", overwrite},
        {"the output, spelt otherwise", ".//model.obj", "",
         "glmWriteOBJ() failed: material library \"@/.//model.obj\" would overwrite the OBJ file \"@/model.obj\".\n"},
        {"the output, climbing", "sub/../model.obj", "", warnedAs("sub/../model.obj", "model.obj") + overwrite},
        {"the output through a link", "alias.mtl", "",
         "glmWriteOBJ() failed: material library \"@/alias.mtl\" would overwrite the OBJ file \"@/model.obj\".\n"},
        {"the model's own file", "in.obj", "",
         "glmWriteOBJ() failed: material library \"@/in.obj\" would overwrite the OBJ file \"@/in.obj\".\n"},
        {"no file", "..", "", "glmWriteOBJ() failed: material library \"..\" names no file.\n"},
        {"the root", "/", "", "glmWriteOBJ() failed: material library \"/\" names no file.\n"},
        {"empty", "", "", "glmWriteOBJ() failed: material library \"\" names no file.\n"},
        {"a line feed", "parts\n.mtl", "", "glmWriteOBJ() failed: material library name \"parts\\n.mtl\" holds a line break.\n"},
        {"a carriage return", "parts\r.mtl", "",
         "glmWriteOBJ() failed: material library name \"parts\\r.mtl\" holds a line break.\n"},
    };
    for (const PathCase& test : cases) {
        SCOPED_TRACE(test.name);
        const std::string out = root + "/out";
        fs::remove_all(root);
        fs::create_directories(out + "/sub");
        dir.write("victim.txt", "victim\n");
        dir.write("outside/victim.mtl", "newmtl victim\n");
        dir.write("out/model.obj", "the model before\n");
        dir.write("out/in.obj", "the model's own file\n");
        ASSERT_EQ(symlink("model.obj", (out + "/alias.mtl").c_str()), 0);
        HandModel model = makeWriterModel(3, 2, test.mtllib.c_str(), out + "/in.obj");

        const auto before = snapshot(root);
        const ChildResult child = runInChild([&] { glmWriteOBJ(model.get(), (out + "/model.obj").c_str(), DRAW_MATERIAL); });
        EXPECT_EQ(child.err, placed(test.err, out));
        EXPECT_EQ(child.out, "");
        auto after = snapshot(root);
        if (test.written.empty()) {
            EXPECT_EQ(child.status, 1);
            EXPECT_EQ(after, before);
            continue;
        }
        EXPECT_EQ(child.status, 0);
        const std::string text = readFile(out + "/model.obj");
        EXPECT_NE(text.find("\nmtllib " + test.written + "\n"), std::string::npos) << text;
        EXPECT_NE(readFile(out + "/" + test.written).find("newmtl m1\n"), std::string::npos);
        // Outside out/ nothing changed; inside, only the two files written.
        after.erase("out/model.obj");
        after.erase("out/" + test.written);
        auto expected = before;
        expected.erase("out/model.obj");
        expected.erase("out/" + test.written);
        EXPECT_EQ(after, expected);
    }
}

TEST(Containment, GlmWriteMtlAndTheObjWithoutItsLibraryKeepToTheDirectoryToo)
{
    TempDir dir;
    dir.write("victim.mtl", "victim\n");
    dir.write("out/keep", "");
    const std::string out = dir.path("out");
    HandModel model = makeWriterModel(3, 2, "../victim.mtl", out + "/in.obj");

    const ChildResult direct = runInChild([&] { glmWriteMTL(model.get(), (out + "/model.obj").c_str(), "../victim.mtl"); });
    EXPECT_EQ(direct.status, 0);
    EXPECT_EQ(direct.err, "glmWriteMTL() warning: material library \"../victim.mtl\" is not a name inside the directory of \"" + out +
                              "/model.obj\"; using \"victim.mtl\" there.\n");
    EXPECT_NE(readFile(out + "/victim.mtl").find("newmtl m1\n"), std::string::npos);

    const ChildResult itself = runInChild([&] { glmWriteMTL(model.get(), (out + "/model.obj").c_str(), "model.obj"); });
    EXPECT_EQ(itself.status, 1);
    EXPECT_EQ(itself.err, "glmWriteMTL() failed: material library \"" + out + "/model.obj\" would overwrite the OBJ file \"" + out +
                              "/model.obj\".\n");
    EXPECT_FALSE(fs::exists(out + "/model.obj"));

    // Without its library, the OBJ file still names one inside its directory.
    fs::remove(out + "/victim.mtl");
    const ChildResult without = runInChild([&] { glmWriteOBJWithoutMTL(model.get(), (out + "/model.obj").c_str(), DRAW_MATERIAL); });
    EXPECT_EQ(without.status, 0);
    EXPECT_EQ(without.err, placed(warnedAs("../victim.mtl", "victim.mtl"), out));
    EXPECT_NE(readFile(out + "/model.obj").find("\nmtllib victim.mtl\n"), std::string::npos);
    EXPECT_FALSE(fs::exists(out + "/victim.mtl"));
    EXPECT_EQ(readFile(dir.path("victim.mtl")), "victim\n");
}

// Names that would break their line: refused before anything is written.
struct NameCase {
    const char* name;
    const char* group;     // the model's group name
    const char* material;  // the name of the group's material (material 1)
    const char* unused;    // the name of a material no group uses (material 2)
    bool withLibrary;      // glmWriteOBJ, else glmWriteOBJWithoutMTL
    const char* err;       // "" when the write goes through
};

const NameCase kNameCases[] = {
    {"group, line feed", "hull\nv 9 9 9", "red", "spare", true,
     "glmWriteOBJ() failed: group name \"hull\\nv 9 9 9\" holds a line break.\n"},
    {"group, carriage return", "hull\rf 1 1 1", "red", "spare", true,
     "glmWriteOBJ() failed: group name \"hull\\rf 1 1 1\" holds a line break.\n"},
    {"material in use", "hull", "red\nnewmtl x", "spare", false,
     "glmWriteOBJ() failed: material name \"red\\nnewmtl x\" holds a line break.\n"},
    {"material in the library", "hull", "red", "spare\rKd 1 1 1", true,
     "glmWriteOBJ() failed: material name \"spare\\rKd 1 1 1\" holds a line break.\n"},
    {"material only the library would have", "hull", "red", "spare\rKd 1 1 1", false, ""},
};

TEST(Containment, NamesWithALineBreakAreRefusedBeforeAnythingIsWritten)
{
    for (const NameCase& test : kNameCases) {
        SCOPED_TRACE(test.name);
        TempDir dir;
        dir.write("model.obj", "the model before\n");
        dir.write("parts.mtl", "newmtl before\n");
        HandModel model = makeWriterModel(3, 0, "parts.mtl", dir.path("in.obj"));
        addMaterial(model.get(), "default", {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, 0);
        addMaterial(model.get(), test.material, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, 0);
        addMaterial(model.get(), test.unused, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, 0);
        std::free(model->grps->name);
        model->grps->name = strdup(test.group);
        model->grps->material = 1;
        const auto before = snapshot(dir.path());
        const std::string obj = dir.path("model.obj");
        const ChildResult child = runInChild([&] {
            if (test.withLibrary) glmWriteOBJ(model.get(), obj.c_str(), DRAW_MATERIAL);
            else glmWriteOBJWithoutMTL(model.get(), obj.c_str(), DRAW_MATERIAL);
        });
        EXPECT_EQ(child.err, test.err);
        if (*test.err) {
            EXPECT_EQ(child.status, 1);
            EXPECT_EQ(snapshot(dir.path()), before);
        } else {
            EXPECT_EQ(child.status, 0);
        }
    }

    // The MTL writer refuses its own.
    TempDir dir;
    HandModel model = makeWriterModel(3, 2, "parts.mtl", dir.path("in.obj"));
    std::free(model->mtls[1].name);
    model->mtls[1].name = strdup("m1\nKd 9 9 9");
    const ChildResult child = runInChild([&] { glmWriteMTL(model.get(), dir.path("model.obj").c_str(), "parts.mtl"); });
    EXPECT_EQ(child.status, 1);
    EXPECT_EQ(child.err, "glmWriteMTL() failed: material name \"m1\\nKd 9 9 9\" holds a line break.\n");
    EXPECT_FALSE(fs::exists(dir.path("parts.mtl")));
}

} // namespace
