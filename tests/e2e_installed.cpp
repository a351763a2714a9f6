// The installed viewer, as someone runs it from wherever they are: it finds
// the model of its installation when the working directory has none, the
// working directory's model still comes first, and "--help" needs no display.
// Every test installs this build with `cmake --install` and then moves the
// whole prefix elsewhere, so nothing can lean on the place it was installed.
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>

#include <unistd.h>

#include <gtest/gtest.h>

#include "support/child.h"
#include "support/files.h"
#include "support/park_window.h"

namespace {

class InstalledTree {
public:
    InstalledTree()
    {
        const std::string first = root.path("first");
        const ChildResult installed = runCommand("timeout 120 '" VELMORA_CMAKE "' --install '" VELMORA_BUILD_DIR
                                                 "' --prefix '" + first + "'");
        if (!installed.exited || installed.status != 0)
            throw std::runtime_error("cmake --install failed: " + installed.out + installed.err);
        if (std::rename(first.c_str(), prefix().c_str()) != 0) throw std::runtime_error("moving the prefix failed");
    }

    std::string prefix() const { return root.path("moved"); }
    std::string viewer() const { return prefix() + "/" VELMORA_INSTALL_BINDIR "/velmora"; }
    std::string dataDir() const { return prefix() + "/" VELMORA_INSTALL_DATADIR "/velmora/"; }

    // A scratch directory beside the prefix.
    std::string makeDir(const std::string& name) const
    {
        const std::string dir = root.path(name);
        std::filesystem::create_directory(dir);
        return dir;
    }

private:
    TempDir root;
};

// A model far too small to show: the scale of the dolphin's flight makes
// one unit three thousandths of a scene unit.
const char* const speck = "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n";

TEST(Installed, ShowsTheParkWithTheModelOfTheWorkingDirectoryElseItsOwn)
{
    struct Case {
        const char* what;
        const char* model;     // contents of "dolphins.obj" in the working directory; null: none
        bool modelIsDirectory; // a directory of that name instead
        bool ownDolphin;       // the installation's dolphin flies, not the speck
    };
    const Case cases[] = {
        {"an empty working directory", nullptr, false, true},
        {"a model in the working directory", speck, false, false},
        {"a directory named like the model", nullptr, true, true},
    };
    const InstalledTree tree;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir cwd;
        if (c.model) cwd.write("dolphins.obj", c.model);
        if (c.modelIsDirectory) cwd.write("dolphins.obj/inside", speck);
        ParkWindow park(cwd.path(), tree.viewer());
        const Picture picture = park.settle();
        EXPECT_NEAR(largestCluster(picture, {parkColour::green}).centreX, 600, 30) << "the ride stands in the middle";
        const long dolphin = measure(picture, {parkColour::dolphin}).count;
        if (c.ownDolphin) EXPECT_GT(dolphin, 100);
        else              EXPECT_LT(dolphin, 20);
        EXPECT_EQ(park.viewer().err(), "");
        EXPECT_EQ(park.viewer().out(), "");
    }
}

// A model that is found but cannot be read whole ends the viewer as the
// reader says, naming the file it looked for; without a model anywhere the
// working directory's is the one the message names.
TEST(Installed, EndsWithTheReadersMessageWhenTheModelFoundCannotBeRead)
{
    const InstalledTree tree;
    XServer x;
    const auto start = [&](const std::string& cwd) {
        Process viewer({tree.viewer()}, cwd, x.display());
        EXPECT_TRUE(viewer.waitForExit(20)) << "the viewer hangs";
        EXPECT_TRUE(viewer.exited());
        EXPECT_EQ(viewer.status(), 1);
        EXPECT_EQ(viewer.out(), "");
        return viewer.err();
    };
    {
        SCOPED_TRACE("the working directory's model names a library only the installation has");
        TempDir cwd;
        cwd.write("dolphins.obj", std::string("mtllib dolphins.mtl\n") + speck);
        EXPECT_EQ(start(cwd.path()), "glmReadMTL() failed: can't open material file \"dolphins.mtl\".\n");
    }
    const std::string empty = tree.makeDir("empty");
    ASSERT_EQ(std::remove((tree.dataDir() + "dolphins.mtl").c_str()), 0);
    {
        SCOPED_TRACE("the installation's model without its library");
        EXPECT_EQ(start(empty),
                  "glmReadMTL() failed: can't open material file \"" + tree.dataDir() + "dolphins.mtl\".\n");
    }
    ASSERT_EQ(std::remove((tree.dataDir() + "dolphins.obj").c_str()), 0);
    {
        SCOPED_TRACE("no model anywhere");
        EXPECT_EQ(start(empty), "glmReadOBJ() failed: can't open data file \"dolphins.obj\".\n");
    }
}

std::string helpFor(const std::string& dataDir)
{
    return "Usage: velmora [--help | --version] [windowing toolkit options]\n"
           "Shows the animated amusement park in a window named \"Velmora\".\n"
           "\n"
           "Controls:\n"
           "  Left / Right arrow  turn the camera\n"
           "  Up / Down arrow     walk forwards / backwards\n"
           "  left-button drag    turn the whole scene\n"
           "  z / x               zoom in / out\n"
           "  p                   switch between perspective and orthographic projection\n"
           "  f                   switch between filled and wire drawing\n"
           "  d                   switch depth testing off and on\n"
           "  + / -               speed the train up / slow it down\n"
           "\n"
           "The dolphin model \"dolphins.obj\" is looked for in the working directory, then in\n"
           "  " + dataDir + "\n"
           "and the material library it names is read from beside the model found.\n"
           "A model without triangles is warned of, and the park runs without the dolphin.\n";
}

// "--help" (or "--version") anywhere among the arguments prints the help
// (or the version) and ends with status 0 before the toolkit looks for a
// display; any other argument goes
// to the toolkit, which without a display ends the viewer as it always did.
TEST(Installed, HelpNeedsNoDisplayAndOtherArgumentsGoToTheToolkit)
{
    const InstalledTree tree;
    const std::string empty = tree.makeDir("empty");
    // Reached through a link elsewhere, the viewer still finds its own tree.
    const std::string link = tree.makeDir("links") + "/velmora";
    ASSERT_EQ(symlink(tree.viewer().c_str(), link.c_str()), 0);

    struct Case {
        const char* what;
        std::string program;
        const char* arguments;
        bool help;
        const char* out;
    };
    const char* const version = "velmora " VELMORA_VERSION "\n";
    const Case cases[] = {
        {"--help alone", tree.viewer(), "--help", true, nullptr},
        {"--help among toolkit options", tree.viewer(), "-sync --help -iconic", true, nullptr},
        {"through a link", link, "--help", true, nullptr},
        {"a single dash", tree.viewer(), "-help", false, nullptr},
        {"more than --help", tree.viewer(), "--helpful", false, nullptr},
        {"--version alone", tree.viewer(), "--version", true, version},
        {"--version among toolkit options", tree.viewer(), "-sync --version", true, version},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ChildResult result = runCommand("cd '" + empty + "' && env -u DISPLAY timeout 20 '" + c.program + "' " +
                                              c.arguments);
        EXPECT_TRUE(result.exited);
        if (c.help) {
            EXPECT_EQ(result.status, 0);
            EXPECT_EQ(result.out, c.out ? std::string(c.out) : helpFor(tree.dataDir()));
            EXPECT_EQ(result.err, "");
        } else {
            EXPECT_EQ(result.status, 1);
            EXPECT_EQ(result.out, "");
            EXPECT_NE(result.err.find("failed to open display"), std::string::npos) << result.err;
        }
    }
}

} // namespace
