// A file filled through a map of it, ranges out of order, on a device whose
// pages are large where they can be: room a large page took past the bytes
// placed is handed back, and what lies before them stays.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include "glm/files.h"
#include "support/child.h"
#include "support/files.h"
#include "support/write_paths.h"

namespace {

using namespace glm_detail;

constexpr size_t kMiB = size_t{1} << 20;

// Room for 3 MiB: the first 2 MiB of a 2.5 MiB file filled after its last
// half megabyte, whose large page took the 2 MiB from 2 MiB on, find room
// for only 1 MiB until the page's end past the bytes is handed back.
TEST(OutputMap, RoomALargePageTookPastTheBytesPlacedIsHandedBack)
{
    TempDir dir;
    const std::string mount = dir.path("small");
    ASSERT_EQ(mkdir(mount.c_str(), 0700), 0);
    std::string bytes(5 * kMiB / 2, '\0');
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>('a' + i % 23);
    const ChildResult child = runInChild([&] {
        if (!mountSmallTmpfs(mount, 3 * kMiB, "huge=always")) _exit(77);
        const std::string path = mount + "/file";
        OutputFile out;
        if (openOutput(out, path) != 0 || !mapOutput(out, size_t{1} << 30)) _exit(3);
        growOutput(out, 16 * kMiB);  // grown ahead of the bytes, as the writer grows it
        struct stat status {};
        const bool large = placeOutput(out, 2 * kMiB, bytes.data() + 2 * kMiB, bytes.size() - 2 * kMiB) == 0 &&
                           fstat(out.fd, &status) == 0 && status.st_blocks * 512 >= static_cast<blkcnt_t>(2 * kMiB);
        if (!large) _exit(78);  // the device gave no large page
        std::printf("%d ", placeOutput(out, 0, bytes.data(), 2 * kMiB));
        std::printf("%d ", trimOutput(out, bytes.size()));
        std::printf("%d ", placeOutput(out, 0, bytes.data(), 2 * kMiB));
        const int ended = unmapOutput(out, bytes.size());
        std::printf("%d %d|", ended, ended == 0 && finishOutput(out) == 0 ? commitOutput(out) : -1);
        std::printf("%s", readFile(path) == bytes ? "the bytes" : "other bytes");
    });
    if (child.exited && child.status == 77) GTEST_SKIP() << "no tmpfs of the test's own with large pages here";
    if (child.exited && child.status == 78) GTEST_SKIP() << "no large pages on the test's tmpfs";
    EXPECT_EQ(child.status, 0) << child.err;
    EXPECT_EQ(child.out, std::to_string(ENOSPC) + " 0 0 0 0|the bytes");
}

} // namespace
