// velmora-obj reading a model that another process changes while the tool
// reads it: the tool reports it and exits with status 1, or reads the file
// it opened; it never ends by a signal.
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <string>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "glm/read_seam.h"
#include "support/child.h"
#include "support/files.h"

namespace {

const std::string tool = VELMORA_OBJ_TOOL;

std::string repeat(const std::string& text, size_t times)
{
    std::string result;
    for (size_t i = 0; i < times; i++) result += text;
    return result;
}

TEST(VelmoraObjTool, AModelChangedWhileItIsReadIsReportedOrReadAsOpened)
{
    TempDir dir;
    // Longer than a window, so that the reader reads from the file while it
    // changes: the test holds a lease on the material library at its end,
    // so that the reader waits in opening it until the change is made. The
    // other version, as long, gives group "a" twenty triangles instead of
    // one.
    const std::string comment = "# a comment line that makes the model longer than one window\n";
    const std::string padding = repeat(comment, glm_internal::readWindowBytes() / comment.size() + 1000);
    const std::string vertices = "v 0 0 0\nv 1 0 0\nv 0 1 0\n";
    const std::string twenty = repeat("f 1 2 3\n", 20);
    const std::string first = padding + vertices + "g a\nf 1 2 3\ng b\n" + twenty + "mtllib p.mtl\n";
    const std::string second = padding + vertices + "g a\n" + twenty + "g b\nf 1 2 3\nmtllib p.mtl\n";
    const std::string path = dir.path("x.obj");
    const std::string changed = "velmora-obj: glmReadOBJ() failed: data file \"" + path + "\" changed while it was read.\n";

    struct Case {
        const char* change;
        void (*apply)(const TempDir& dir, const std::string& second);
        int status;
        std::string err;
    };
    const Case cases[] = {
        {"rewritten in place", [](const TempDir& d, const std::string& text) {
             const int fd = open(d.path("x.obj").c_str(), O_WRONLY);
             EXPECT_EQ(pwrite(fd, text.data(), text.size(), 0), static_cast<ssize_t>(text.size()));
             close(fd);
         }, 1, changed},
        {"truncated to nothing", [](const TempDir& d, const std::string&) {
             EXPECT_EQ(truncate(d.path("x.obj").c_str(), 0), 0);
         }, 1, changed},
        {"truncated in its last line", [](const TempDir& d, const std::string& text) {
             EXPECT_EQ(truncate(d.path("x.obj").c_str(), static_cast<off_t>(text.size() - 5)), 0);
         }, 1, changed},
        {"replaced by another file", [](const TempDir& d, const std::string& text) {
             d.write("y.obj", text);
             EXPECT_EQ(rename(d.path("y.obj").c_str(), d.path("x.obj").c_str()), 0);
         }, 0, ""},
    };
    // The lease's holder is told of a break by SIGIO, which would end it.
    const auto previous = std::signal(SIGIO, SIG_IGN);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.change);
        dir.write("x.obj", first);
        const int library = open(dir.write("p.mtl", "newmtl m\n").c_str(), O_RDWR);
        ASSERT_EQ(fcntl(library, F_SETLEASE, F_WRLCK), 0) << std::strerror(errno);
        ChildResult result;
        std::thread run([&] { result = runCommand("'" + tool + "' info '" + path + "'"); });
        // A reader opening the library breaks the lease; it waits until we let go.
        bool opened = false;
        for (int tries = 0; tries < 6000 && !opened; ++tries) {
            opened = fcntl(library, F_GETLEASE) != F_WRLCK;
            if (!opened) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        c.apply(dir, second);
        fcntl(library, F_SETLEASE, F_UNLCK);
        close(library);
        run.join();
        ASSERT_TRUE(opened) << "the tool never opened its material library: " << result.err;
        EXPECT_TRUE(result.exited) << "signal " << result.signal;
        EXPECT_EQ(result.status, c.status) << result.err;
        EXPECT_EQ(result.err, c.err);
        if (c.status == 0) {  // the file the reader opened, as it was
            EXPECT_NE(result.out.find("  \"a\": 1 triangles, material \"default\"\n"), std::string::npos) << result.out;
            EXPECT_NE(result.out.find("  \"b\": 20 triangles, material \"default\"\n"), std::string::npos) << result.out;
        }
    }
    std::signal(SIGIO, previous);
}

} // namespace
