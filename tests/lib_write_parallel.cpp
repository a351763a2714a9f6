// The parallel OBJ writer: byte for byte glmWriteOBJ's files and warnings,
// in every mode, on any number of threads, through a map of the file or with
// write(), and its failures as glmWriteOBJ's.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstdio>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "glm/glm.h"
#include "support/child.h"
#include "support/files.h"
#include "support/generated_model.h"
#include "support/hand_model.h"
#include "support/recorded_failure.h"
#include "support/write_paths.h"
#include "support/written_files.h"

namespace {

TEST(ParallelWriter, WritesLargeModelsAsOneThreadInEveryMode)
{
    TempDir dir(mappableDirectory());
    HandModel model(readGeneratedModel(dir, 250));
    ASSERT_TRUE(model);
    ASSERT_GT(model->ntris, 120000u);  // many chunks of lines, so that every thread has some
    for (unsigned int mode : kEveryWriteMode) {
        SCOPED_TRACE("mode " + std::to_string(mode));
        const WrittenFiles expected = writeFiles(dir, "one", [&](const char* path) { glmWriteOBJ(model.get(), path, mode); });
        for (const WritePath& way : kWritePaths) {
            SCOPED_TRACE(way.name);
            const ChosenWritePath chosen(way);
            for (unsigned int threads : {0u, 2u, 3u, 8u}) {
                SCOPED_TRACE(std::to_string(threads) + " threads");
                const WrittenFiles written = writeFiles(dir, "many", [&](const char* path) {
                    glmWriteOBJParallel(model.get(), path, mode, threads);
                });
                expectSameFiles(written, expected);
            }
        }
    }
}

TEST(ParallelWriter, WritesWithoutTheLibraryAsOneThread)
{
    TempDir dir;
    HandModel model(readGeneratedModel(dir, 120));
    const unsigned int mode = DRAW_SMOOTH | DRAW_TEXTURE | DRAW_MATERIAL;
    const WrittenFiles expected = writeFiles(dir, "one", [&](const char* path) { glmWriteOBJWithoutMTL(model.get(), path, mode); });
    const WrittenFiles written = writeFiles(dir, "many", [&](const char* path) {
        glmWriteOBJWithoutMTLParallel(model.get(), path, mode, 4);
    });
    EXPECT_EQ(expected.mtl, "(none)");
    expectSameFiles(written, expected);
}

// ---- Failures ---------------------------------------------------------------

// A failed write, ended as glmWriteOBJ's ends: through the library's exit, a
// handler that returns, or the kernel's signal for a file past the size limit.
struct FailureCase {
    const char* name;
    bool handler;
    int signal;                                        // the child's end, else its status
    void (*prepare)(const std::string& dir);           // in the child, before writing
    std::string target;                                // below dir, or a path of its own
    unsigned int mode;
    std::string message;                               // "@": dir
};

void limitSize(const std::string&)
{
    const rlimit limit{1 << 20, 1 << 20};
    const rlimit noCore{0, 0};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0 || setrlimit(RLIMIT_CORE, &noCore) != 0) _exit(3);
}

void limitSizeQuietly(const std::string& dir)
{
    signal(SIGXFSZ, SIG_IGN);
    limitSize(dir);
}

void lockTarget(const std::string& dir)
{
    if (chmod((dir + "/model.obj").c_str(), 0444) != 0) _exit(3);
    // Root may write any file: the child runs as nobody.
    if (getuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(3);
}

void changeNothing(const std::string&) {}

struct FailureWay {
    const FailureCase& test;
    const WritePath& way;
    unsigned int threads;  // 8 fill a mapped file in place
};

template <size_t N>
std::vector<FailureWay> everyFailureWay(const FailureCase (&cases)[N])
{
    std::vector<FailureWay> ways;
    for (const FailureCase& test : cases) {
        for (const WritePath& way : kWritePaths) {
            for (unsigned int threads : {1u, 4u, 8u}) ways.push_back({test, way, threads});
        }
    }
    return ways;
}

TEST(ParallelWriter, FailsAsOneThreadAndLeavesTheOldFiles)
{
    const unsigned int all = DRAW_SMOOTH | DRAW_TEXTURE | DRAW_MATERIAL;
    const std::string full = "glmWriteOBJ() failed: can't write file \"/dev/full\".\n";
    const std::string past = "glmWriteOBJ() failed: can't write file \"@/model.obj\".\n";
    const FailureCase cases[] = {
        {"full device", false, 0, changeNothing, "/dev/full", DRAW_SMOOTH | DRAW_TEXTURE, full},
        {"full device, handler returns", true, 0, changeNothing, "/dev/full", WRITE_AS_READ | DRAW_SMOOTH, full},
        {"size limit", false, 0, limitSizeQuietly, "model.obj", all, past},
        {"size limit, handler returns", true, 0, limitSizeQuietly, "model.obj", all | WRITE_AS_READ, past},
        {"size limit, killed", false, SIGXFSZ, limitSize, "model.obj", all, ""},
        {"unopenable target", false, 0, lockTarget, "model.obj", all,
         "glmWriteOBJ() failed: can't open file \"@/model.obj\" to write.\n"},
    };
    TempDir from;
    HandModel model(readGeneratedModel(from, 400));  // about 19 MB: workers run when it fails
    for (const auto& [test, way, threads] : everyFailureWay(cases)) {
        SCOPED_TRACE(test.name);
        SCOPED_TRACE(way.name);
        SCOPED_TRACE(std::to_string(threads) + " threads");
        const ChosenWritePath chosen(way);
        TempDir dir(mappableDirectory());
        ASSERT_EQ(chmod(dir.path().c_str(), 0777), 0);
        dir.write("model.obj", "the model before\n");
        dir.write("m.mtl", "newmtl before\n");
        const std::string target = test.target[0] == '/' ? test.target : dir.path(test.target);
        std::string message = test.message;
        for (size_t at; (at = message.find('@')) != std::string::npos;) message.replace(at, 1, dir.path());
        const ChildResult child = runInChild([&] {
            test.prepare(dir.path());
            RecordedFailure reported;
            if (test.handler) glmSetErrorHandler(recordFailure, &reported);
            if (threads == 1) glmWriteOBJ(model.get(), target.c_str(), test.mode);
            else glmWriteOBJParallel(model.get(), target.c_str(), test.mode, threads);
            std::fputs(reported.message.c_str(), stdout);
            std::fflush(stdout);
            _exit(reported.status == 1 ? 5 : 6);
        });
        if (test.signal) {
            EXPECT_EQ(child.signal, test.signal);
        } else {
            EXPECT_EQ(child.status, test.handler ? 5 : 1);
            EXPECT_EQ(test.handler ? child.out : child.err, message);
        }
        EXPECT_EQ(readFile(dir.path("model.obj")), "the model before\n");
        EXPECT_EQ(readFile(dir.path("m.mtl")), "newmtl before\n");
        EXPECT_EQ(filesIn(dir.path()), (std::vector<std::string>{"m.mtl", "model.obj"}));
    }
}

// The process's address space now, in bytes.
rlim_t addressSpace()
{
    unsigned long pages = 0;
    FILE* statm = std::fopen("/proc/self/statm", "r");
    if (!statm || std::fscanf(statm, "%lu", &pages) != 1) _exit(3);
    std::fclose(statm);
    return static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE));
}

// Grows the stack by a megabyte, which it keeps: a stack cannot grow past a
// limit of the address space.
[[gnu::noinline]] void growStack()
{
    volatile char room[1 << 20];
    for (size_t i = 0; i < sizeof room; i += 4096) room[i] = 0;
}

// Uses up the memory the limit leaves but a quarter of a megabyte in one
// piece: enough for the writer's small allocations, too little for a chunk.
void exhaustMemory()
{
    growStack();
    std::vector<void*> held;
    held.reserve(1 << 16);
    const rlimit limit{addressSpace(), RLIM_INFINITY};
    if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(3);
    while (held.size() < held.capacity()) {
        void* block = std::malloc(64 << 10);
        if (!block) break;
        held.push_back(block);
    }
    // The first, deep in the heap: freed at its top they would go back to
    // the system.
    for (size_t i = 0; i < 4 && i < held.size(); ++i) std::free(held[i]);
}

// Without room for a chunk the writer fails as out of memory, leaving the
// old file.
TEST(ParallelWriter, WithoutMemoryForAChunkItFailsAndLeavesTheOldFile)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer's shadow memory is no address space to limit";
#endif
    TempDir dir;
    HandModel model(readGeneratedModel(dir, 200));
    const std::string path = dir.write("old/model.obj", "the model before\n");
    const ChildResult child = runInChild([&] {
        exhaustMemory();
        glmWriteOBJParallel(model.get(), path.c_str(), DRAW_SMOOTH | DRAW_TEXTURE | DRAW_MATERIAL, 2);
    });
    EXPECT_EQ(child.status, 1);
    EXPECT_EQ(child.err, "glmWriteOBJ(): out of memory\n");
    EXPECT_TRUE(readFile(path) == "the model before\n");
    EXPECT_EQ(filesIn(dir.path("old")), std::vector<std::string>{"model.obj"});
}

// Where the system gives no thread, the writer writes on the calling one.
TEST(ParallelWriter, WithoutThreadsItWritesOnTheCallingOne)
{
    TempDir dir(mappableDirectory());
    HandModel model(readGeneratedModel(dir, 200));
    const unsigned int mode = DRAW_SMOOTH | DRAW_TEXTURE | DRAW_MATERIAL;
    const WrittenFiles expected = writeFiles(dir, "one", [&](const char* path) { glmWriteOBJ(model.get(), path, mode); });
    const std::string path = dir.write("old/model.obj", "the model before\n");
    // No process more for the user, so no thread: root may start any, so
    // the child runs as nobody.
    ASSERT_EQ(chmod(dir.path().c_str(), 0777), 0);
    ASSERT_EQ(chmod(dir.path("old").c_str(), 0777), 0);
    ASSERT_EQ(chmod(path.c_str(), 0666), 0);
    const ChildResult child = runInChild([&] {
        if (getuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(3);
        const rlimit one{1, 1};
        if (setrlimit(RLIMIT_NPROC, &one) != 0) _exit(3);
        glmWriteOBJParallel(model.get(), path.c_str(), mode, 4);
        glmWriteOBJParallel(model.get(), path.c_str(), mode, 8);  // the calling thread fills the map alone
    });
    EXPECT_EQ(child.status, 0);
    EXPECT_EQ(child.err, "");
    EXPECT_TRUE(readFile(path) == expected.obj);
}

// ---- Failures a map of the file brings ---------------------------------------

struct FailureSeen {
    std::string message;
    int error = 0;  // errno as the handler found it
};

void recordFailureAndErrno(int, const char* message, void* user)
{
    FailureSeen* seen = static_cast<FailureSeen*>(user);
    seen->error = errno;
    seen->message = message;
}

// A device that fills part of the way through: write() and the map alike
// report it as glmWriteOBJ does, no signal, with the system's reason for the
// handler, and the old file stays alone beside nothing; with room enough,
// the file written is glmWriteOBJ's.
TEST(ParallelWriter, ADeviceThatFillsMidWayFailsAsWriteFails)
{
    TempDir dir;
    HandModel model(readGeneratedModel(dir, 400));  // about 19 MB
    const unsigned int mode = DRAW_SMOOTH | DRAW_TEXTURE;
    const WrittenFiles expected = writeFiles(dir, "one", [&](const char* path) { glmWriteOBJ(model.get(), path, mode); });
    const std::string mount = dir.path("small");
    ASSERT_EQ(mkdir(mount.c_str(), 0700), 0);
    const std::string path = mount + "/model.obj";
    const std::string failure = "glmWriteOBJ() failed: can't write file \"" + path + "\".\n";
    for (const WritePath& way : kWritePaths) {
        SCOPED_TRACE(way.name);
        const ChosenWritePath chosen(way);
        for (unsigned int threads : {1u, 8u}) {
            SCOPED_TRACE(std::to_string(threads) + " threads");
            // What the child saw on a device of its own: the failure, the
            // old file, the names beside it; or the file written.
            const ChildResult full = runInChild([&] {
                if (!mountSmallTmpfs(mount, 1 << 20)) _exit(77);
                FILE* before = std::fopen(path.c_str(), "w");
                if (!before || std::fputs("the model before\n", before) < 0 || std::fclose(before) != 0) _exit(3);
                FailureSeen seen;
                glmSetErrorHandler(recordFailureAndErrno, &seen);
                glmWriteOBJParallel(model.get(), path.c_str(), mode, threads);
                std::printf("%s%d|%s|", seen.message.c_str(), seen.error, readFile(path).c_str());
                for (const std::string& name : filesIn(mount)) std::printf("%s ", name.c_str());
                std::fflush(stdout);
                glmSetErrorHandler(nullptr, nullptr);
                glmWriteOBJParallel(model.get(), path.c_str(), mode, threads);  // the library's exit
                _exit(4);
            });
            if (full.exited && full.status == 77) GTEST_SKIP() << "no tmpfs of the test's own here";
            EXPECT_EQ(full.out, failure + std::to_string(ENOSPC) + "|the model before\n|model.obj ");
            EXPECT_TRUE(full.exited);
            EXPECT_EQ(full.status, 1);
            EXPECT_EQ(full.err, failure);

            const ChildResult roomy = runInChild([&] {
                if (!mountSmallTmpfs(mount, 64 << 20)) _exit(77);
                glmWriteOBJParallel(model.get(), path.c_str(), mode, threads);
                _exit(readFile(path) == expected.obj ? 0 : 4);
            });
            EXPECT_EQ(roomy.status, 0) << roomy.err;
        }
    }
}

// A device with room for the file beside the old one and little more, whose
// pages are large where they can be. write() finds room past a large page
// at the file's end: the kernel splits such a page beyond the file's length.
// The map's file is grown ahead of its text, so a large page near the end,
// had while threads fill chunks out of order, holds room the last chunks
// need; the map must not fail where write() does not. Written a few times,
// as the order varies.
TEST(ParallelWriter, ADeviceWithJustRoomAndLargePagesTakesTheFile)
{
    TempDir dir;
    HandModel model(readGeneratedModel(dir, 400));  // about 19 MB
    const unsigned int mode = DRAW_SMOOTH | DRAW_TEXTURE;
    const WrittenFiles expected = writeFiles(dir, "one", [&](const char* path) { glmWriteOBJ(model.get(), path, mode); });
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    const size_t room = (expected.obj.size() + page - 1) / page * page + 25 * page;
    ASSERT_NE(expected.obj.size() % (size_t{2} << 20), 0u);  // the last large page holds room past the end
    const std::string mount = dir.path("small");
    ASSERT_EQ(mkdir(mount.c_str(), 0700), 0);
    const std::string path = mount + "/model.obj";
    for (const WritePath& way : kWritePaths) {
        SCOPED_TRACE(way.name);
        const ChosenWritePath chosen(way);
        const ChildResult child = runInChild([&] {
            if (!mountSmallTmpfs(mount, room, "huge=always")) _exit(77);
            for (int round = 0; round < 6; ++round) {
                FILE* before = std::fopen(path.c_str(), "w");
                if (!before || std::fputs("the model before\n", before) < 0 || std::fclose(before) != 0) _exit(3);
                glmWriteOBJParallel(model.get(), path.c_str(), mode, 8);
                if (readFile(path) != expected.obj) _exit(4);
            }
        });
        if (child.exited && child.status == 77) GTEST_SKIP() << "no tmpfs of the test's own with large pages here";
        EXPECT_EQ(child.status, 0) << child.err;
        EXPECT_EQ(child.err, "");
    }
}

// Without the address space for a map of the file the writer writes it,
// to the same bytes.
TEST(ParallelWriter, WithoutAddressSpaceForAMapItWritesTheSameBytes)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer's shadow memory is no address space to limit";
#endif
    TempDir dir(mappableDirectory());
    HandModel model(readGeneratedModel(dir, 200));
    const unsigned int mode = DRAW_SMOOTH | DRAW_TEXTURE | DRAW_MATERIAL;
    const WrittenFiles expected = writeFiles(dir, "one", [&](const char* path) { glmWriteOBJ(model.get(), path, mode); });
    const std::string path = dir.path("model.obj");
    const ChildResult child = runInChild([&] {
        // Room for the writer's chunks and threads, none for the map.
        const rlimit limit{addressSpace() + (rlim_t{1} << 30), RLIM_INFINITY};
        if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(3);
        glmWriteOBJParallel(model.get(), path.c_str(), mode, 8);
    });
    EXPECT_EQ(child.status, 0) << child.err;
    EXPECT_TRUE(readFile(path) == expected.obj);
    EXPECT_EQ(readFile(dir.path("m.mtl")), expected.mtl.substr(std::string("m.mtl:\n").size()));
}

} // namespace
