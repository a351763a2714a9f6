// A model read, changed and written comes back the same when read again, to
// the precision of "%f".
#include <gtest/gtest.h>

#include <string>

#include "glm/glm.h"
#include "support/files.h"
#include "support/hand_model.h"

namespace {

// Every value distinct; "fin" lists its triangle before "hull" in the file.
const char* const kObj =
    "mtllib parts.mtl\n"
    "v 0.5 -1.25 2\nv 3.75 4 -5.5\nv 6.125 7 8.25\nv -9 10.5 11\n"
    "vn 0 0 1\nvn 0 1 0\nvn 0.6 0 0.8\n"
    "vt 0.125 0.25\nvt 0.375 0.5\nvt 0.625 0.75\n"
    "g hull\nusemtl red\nf 1/1/1 2/2/2 3/3/3\n"
    "g fin\nusemtl blue\nf 2/3/1 3/1/2 4/2/3\n"
    "g hull\nf 1/2/3 3/3/2 4/1/1\n";
const char* const kMtl =
    "newmtl red\nKa 0.1 0.2 0.3\nKd 0.4 0.5 0.6\nKs 0.7 0.8 0.9\nNs 500\n"
    "newmtl blue\nKa 0.11 0.12 0.13\nKd 0.21 0.22 0.23\nKs 0.31 0.32 0.33\nNs 250\n";

// Half the last digit of "%f", and the float's own rounding on reading.
const double kPrecision = 6e-7;

void expectNearVector(const float* actual, const float* expected, int components)
{
    for (int i = 0; i < components; ++i) EXPECT_NEAR(actual[i], expected[i], kPrecision) << "component " << i;
}

// Compares what the written mode carries: per group (looked up by name, as
// the list order reverses on reading) each triangle's corners by the values
// their indices name, and the group's material.
//
// The reader keeps the blank after "g" in a group's name and the writer
// writes "g " and the name, so every name comes back led by one more blank,
// and the reader's own empty "default" group stands beside " default".
void expectSameModel(const GlmModel* back, const GlmModel* original, unsigned int mode)
{
    ASSERT_EQ(back->nverts, original->nverts);
    for (unsigned int i = 1; i <= original->nverts; ++i) expectNearVector(back->vertices + 3 * i, original->vertices + 3 * i, 3);
    ASSERT_EQ(back->ngrps, original->ngrps + 1);
    const GlmGroup* fresh = glmLookupGroup(const_cast<GlmModel*>(back), "default");
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(fresh->ntris, 0u);
    for (const GlmGroup* group = original->grps; group; group = group->next) {
        SCOPED_TRACE(group->name);
        const GlmGroup* same = glmLookupGroup(const_cast<GlmModel*>(back), (" " + std::string(group->name)).c_str());
        ASSERT_NE(same, nullptr);
        ASSERT_EQ(same->ntris, group->ntris);
        for (unsigned int i = 0; i < group->ntris; ++i) {
            const GlmTriangle& a = back->tris[same->tris[i]];
            const GlmTriangle& b = original->tris[group->tris[i]];
            for (int k = 0; k < 3; ++k) {
                EXPECT_EQ(a.vi[k], b.vi[k]);
                if (mode & DRAW_TEXTURE) expectNearVector(back->uvs + 2 * a.ti[k], original->uvs + 2 * b.ti[k], 2);
                if (mode & DRAW_SMOOTH) expectNearVector(back->normals + 3 * a.ni[k], original->normals + 3 * b.ni[k], 3);
                if (mode & DRAW_FLAT) expectNearVector(back->normals + 3 * a.ni[k], original->facetnorms + 3 * b.fi, 3);
            }
        }
        if (mode & DRAW_MATERIAL) {
            const GlmMaterial& a = back->mtls[same->material];
            const GlmMaterial& b = original->mtls[group->material];
            EXPECT_STREQ(a.name, b.name);
            expectNearVector(a.ambient, b.ambient, 3);
            expectNearVector(a.diffuse, b.diffuse, 3);
            expectNearVector(a.specular, b.specular, 3);
            EXPECT_NEAR(a.shininess, b.shininess, 1e-4);
        }
    }
}

TEST(RoundTrip, ChangedModelReadsBackTheSameInEveryMode)
{
    const unsigned int modes[] = {0, DRAW_SMOOTH | DRAW_TEXTURE | DRAW_MATERIAL, DRAW_FLAT | DRAW_TEXTURE,
                                  DRAW_SMOOTH | DRAW_MATERIAL};
    for (unsigned int mode : modes) {
        SCOPED_TRACE(testing::Message() << "mode " << mode);
        TempDir dir;
        dir.write("parts.mtl", kMtl);
        HandModel model(glmReadOBJ(dir.write("in.obj", kObj).c_str()));
        ASSERT_NE(model, nullptr);
        // Changes by every kind of operation.
        glmFitUnitCube(model.get());
        const float offset[3] = {0.25f, -0.5f, 1};
        glmMoveModel(model.get(), offset);
        glmFlipWinding(model.get());
        glmComputeFacetNormals(model.get());
        if (mode & DRAW_SMOOTH) glmVertexNormals(model.get(), 45);
        glmPlanarTexCoords(model.get());

        dir.write("out/keep", "");
        glmWriteOBJ(model.get(), dir.path("out/model.obj").c_str(), mode);
        HandModel back(glmReadOBJ(dir.path("out/model.obj").c_str()));
        ASSERT_NE(back, nullptr);
        expectSameModel(back.get(), model.get(), mode);
    }
}

TEST(RoundTrip, WeldedModelReadsBackWelded)
{
    TempDir dir;
    HandModel model(glmReadOBJ(dir.write("in.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 1 0.0000001 0\nf 1 2 3\nf 4 3 1\n").c_str()));
    ASSERT_NE(model, nullptr);
    glmMergeVertices(model.get(), 0.001f);
    ASSERT_EQ(model->nverts, 3u);
    glmWriteOBJ(model.get(), dir.path("out.obj").c_str(), 0);
    HandModel back(glmReadOBJ(dir.path("out.obj").c_str()));
    ASSERT_NE(back, nullptr);
    expectSameModel(back.get(), model.get(), 0);
    EXPECT_EQ(back->tris[1].vi[0], 2u);
}

} // namespace
