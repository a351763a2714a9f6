// Starts that cannot work: the viewer ends at once with status 1 and the
// model reader's message, and nothing hangs.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "support/files.h"
#include "support/park_window.h"

namespace {

TEST(BadStart, EndsWithStatusOneAndTheReadersMessage)
{
    struct Case {
        const char* what;
        const char* model;   // contents of "dolphins.obj"; null: no such file
        const char* out;     // expected standard output
        const char* err;     // expected standard error
        const char* fifo;    // a FIFO made under this name, or null
    };
    const Case cases[] = {
        {"no model file", nullptr, "", "glmReadOBJ() failed: can't open data file \"dolphins.obj\".\n", nullptr},
        {"a material library that is missing", "mtllib dolphins.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n", "",
         "glmReadMTL() failed: can't open material file \"dolphins.mtl\".\n", nullptr},
        // No one writes the FIFO: a reader that opened it would wait for ever.
        {"a material library that is a FIFO", "mtllib dolphins.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n", "",
         "glmReadMTL() failed: can't open material file \"dolphins.mtl\".\n", "dolphins.mtl"},
        {"a malformed model file", "v 0 0 0\nvp 0.5 0.5\nf 1 1 1\n", "glmFirstPass(): Unknown token \"vp\".\n",
         "", nullptr},
    };
    XServer x;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        if (c.model) dir.write("dolphins.obj", c.model);
        if (c.fifo) {
            ASSERT_EQ(mkfifo(dir.path(c.fifo).c_str(), 0600), 0);
        }
        Process viewer({viewerBinary()}, dir.path(), x.display());
        ASSERT_TRUE(viewer.waitForExit(20)) << "the viewer hangs";
        EXPECT_TRUE(viewer.exited());
        EXPECT_EQ(viewer.status(), 1);
        EXPECT_EQ(viewer.out(), c.out);
        EXPECT_EQ(viewer.err(), c.err);
    }
}

// A model that reads but has nothing to draw: a warning on standard error,
// and the park runs without its dolphin.
TEST(BadStart, AModelWithoutTrianglesIsWarnedOfAndTheParkRuns)
{
    struct Case {
        const char* what;
        const char* model;
    };
    const Case cases[] = {
        {"an empty file", ""},
        {"vertices alone", "v 0 0 0\nv 1 0 0\nv 0 1 0\n"},
    };
    XServer x;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        dir.write("dolphins.obj", c.model);
        Process viewer({viewerBinary()}, dir.path(), x.display());
        EXPECT_FALSE(viewer.waitForExit(3)) << "the viewer ended: " << viewer.err();
        EXPECT_EQ(viewer.err(), "velmora: warning: \"dolphins.obj\" has no triangles: the dolphin is not drawn\n");
        EXPECT_EQ(viewer.out(), "");
    }
}

} // namespace
