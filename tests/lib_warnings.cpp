// Warnings reach an installed warning handler instead of their stream, and
// go back to their stream when it is removed.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "glm/glm.h"
#include "support/child.h"
#include "support/files.h"

namespace {

void collect(const char* message, void* user)
{
    static_cast<std::vector<std::string>*>(user)->push_back(message);
}

TEST(WarningHandler, TakesEveryKindOfWarningAndTheStreamsStayQuiet)
{
    TempDir dir;
    const std::string obj = dir.write("m.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 5 5 5\nusemtl nowhere\nf 1 2 3\n");
    const std::string ppm = dir.write("bad.ppm", "P3\n1 1\n255\n");
    const ChildResult child = runInChild([&] {
        std::vector<std::string> taken;
        glmSetWarningHandler(collect, &taken);
        GlmModel* model = glmReadOBJ(obj.c_str());
        glmWriteOBJ(model, dir.path("out.obj").c_str(), DRAW_SMOOTH);
        glmComputeFacetNormals(model);
        glmVertexNormals(model, 90);
        const bool noImage = glmLoadPPM(ppm.c_str(), nullptr, nullptr) == nullptr;
        glmReleaseModel(model);
        glmSetWarningHandler(nullptr, nullptr);
        const std::vector<std::string> expected = {
            "glmFindMaterial():  can't find material \"nowhere\".\n",
            "glmWriteOBJ() warning: smooth normal output requested with no normals defined.\n",
            "glmVertexNormals(): vertex w/o a triangle\n",
            ppm + ": Not a raw PPM file\n",
        };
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
    const std::string obj = dir.write("m.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 5 5 5\nusemtl nowhere\nf 1 2 3\n");
    const ChildResult child = runInChild([&] {
        std::vector<std::string> taken;
        glmSetWarningHandler(collect, &taken);
        glmSetWarningHandler(nullptr, nullptr);
        GlmModel* model = glmReadOBJ(obj.c_str());
        glmComputeFacetNormals(model);
        glmVertexNormals(model, 90);
        glmReleaseModel(model);
        if (!taken.empty()) std::exit(3);
    });
    EXPECT_EQ(child.status, 0);
    EXPECT_EQ(child.out, "glmFindMaterial():  can't find material \"nowhere\".\n");
    EXPECT_EQ(child.err, "glmVertexNormals(): vertex w/o a triangle\n");
}

} // namespace
