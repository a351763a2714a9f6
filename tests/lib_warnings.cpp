// Warnings reach an installed warning handler instead of their stream, and
// go back to their stream when it is removed.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "glm/glm.h"
#include "support/child.h"
#include "support/files.h"

namespace {

// Checks that warnings go to an installed handler, and to standard output or standard error once
// it is removed. warnAll takes one model through reading, writing and smoothing so that each stage
// warns, and each test runs it in a child process whose streams and exit status are then examined.
// collect appends each message to the vector given as the user pointer, so that vector must live
// as long as the handler is installed.
void collect(const char* message, void* user)
{
    static_cast<std::vector<std::string>*>(user)->push_back(message);
}

// A model that warns on reading, on writing (normals it lacks, a library
// name that climbs out of its directory) and on smoothing (vertex 4).
const char* const kWarningModel = "mtllib lib.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nv 5 5 5\nusemtl nowhere\nf 1 2 3\n";

// Reads, writes and smooths the model in dir/m.obj, its library renamed.
void warnAll(const TempDir& dir)
{
    GlmModel* model = glmReadOBJ(dir.path("m.obj").c_str());
    // Renamed only after reading, so that the reader finds lib.mtl while the writer meets a name
    // that climbs out. The old string is freed first, or it would leak.
    std::free(model->mtllib);
    model->mtllib = strdup("../lib.mtl");
    glmWriteOBJ(model, dir.path("out.obj").c_str(), DRAW_SMOOTH | DRAW_MATERIAL);
    // Vertex normals are made from the facet normals, so these come first.
    glmComputeFacetNormals(model);
    glmVertexNormals(model, 90);
    glmReleaseModel(model);
}

TEST(WarningHandler, TakesEveryKindOfWarningAndTheStreamsStayQuiet)
{
    TempDir dir;
    dir.write("m.obj", kWarningModel);
    // Defines only red, so the usemtl line naming nowhere finds no material.
    dir.write("lib.mtl", "newmtl red\n");
    // P3 marks the plain text form of PPM; the loader takes the raw form and returns null here.
    const std::string ppm = dir.write("bad.ppm", "P3\n1 1\n255\n");
    const ChildResult child = runInChild([&] {
        std::vector<std::string> taken;
        glmSetWarningHandler(collect, &taken);
        warnAll(dir);
        const bool noImage = glmLoadPPM(ppm.c_str(), nullptr, nullptr) == nullptr;
        glmSetWarningHandler(nullptr, nullptr);
        const std::vector<std::string> expected = {
            "glmFindMaterial():  can't find material \"nowhere\".\n",
            "glmWriteOBJ() warning: smooth normal output requested with no normals defined.\n",
            "glmWriteOBJ() warning: material library \"../lib.mtl\" is not a name inside the directory of \"" +
                dir.path("out.obj") + "\"; using \"lib.mtl\" there.\n",
            "glmVertexNormals(): vertex w/o a triangle\n",
            ppm + ": Not a raw PPM file\n",
        };
        // Comparing whole vectors checks the text, number and order of the warnings. The child
        // reports through its exit status, as an expectation failing there would not reach the
        // parent.
        if (!noImage || taken != expected) std::exit(3);
    });
    EXPECT_TRUE(child.exited);
    EXPECT_EQ(child.status, 0);
    EXPECT_EQ(child.out, "");
    EXPECT_EQ(child.err, "");
}

TEST(WarningHandler, RemovedHandlerPrintsOnTheUsualStreamsAgain)
{
    TempDir dir;
    dir.write("m.obj", kWarningModel);
    dir.write("lib.mtl", "newmtl red\n");
    const ChildResult child = runInChild([&] {
        std::vector<std::string> taken;
        glmSetWarningHandler(collect, &taken);
        // Installed and removed again before any warning, so the vector must stay empty.
        glmSetWarningHandler(nullptr, nullptr);
        warnAll(dir);
        if (!taken.empty()) std::exit(3);
    });
    EXPECT_EQ(child.status, 0);
    // Two of the warnings belong to standard output and two to standard error; order is checked
    // within each stream only.
    EXPECT_EQ(child.out, "glmFindMaterial():  can't find material \"nowhere\".\n"
                         "glmWriteOBJ() warning: smooth normal output requested with no normals defined.\n");
    EXPECT_EQ(child.err, "glmWriteOBJ() warning: material library \"../lib.mtl\" is not a name inside the directory of \"" +
                             dir.path("out.obj") + "\"; using \"lib.mtl\" there.\n"
                             "glmVertexNormals(): vertex w/o a triangle\n");
}

} // namespace
