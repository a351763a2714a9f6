// A model read, changed and written comes back the same when read again, to
// the precision of "%f", by our reader and by tinyobjloader.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include <tiny_obj_loader.h>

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

// ---- Mixed face forms ----------------------------------------------------

// Small models in which some faces, or some corners, lack the texture or
// normal indices that others have. Every value differs from every other.
const char* const kMixedHead =
    "mtllib parts.mtl\n"
    "v 0.5 -1.25 2\nv 3.75 4 -5.5\nv 6.125 7 8.25\nv -9 10.5 11\n";
const char* const kNormals = "vn 0 0 1\nvn 0 1 0\nvn 0.6 0 0.8\n";
const char* const kTexcoords = "vt 0.125 0.25\nvt 0.375 0.5\nvt 0.625 0.75\n";

struct MixedCase {
    const char* name;
    std::string obj;
};

const MixedCase kMixedCases[] = {
    {"texture on some faces", std::string(kMixedHead) + kTexcoords + "g hull\nusemtl red\nf 1/1 2/2 3/3\nf 1 3 4\n"},
    {"normals on some faces", std::string(kMixedHead) + kNormals + "g hull\nusemtl red\nf 2 3 4\nf 1//1 2//2 3//3\n"},
    {"every form", std::string(kMixedHead) + kNormals + kTexcoords +
                       "g hull\nusemtl red\nf 1/1/1 2/2/2 3/3/3\nf 1/2 2/3 4/1\nf 2//1 3//2 4//3\nf 1 2 4\n"},
    {"corners without", std::string(kMixedHead) + kNormals + kTexcoords +
                            "g hull\nusemtl blue\nf 1/1/1 2 3/3\nf 1/2/1 2/3 3//2\nf 4 1/1/1 2/2/2\nf 4//3 1/1/1 2/2\n"},
    {"a fanned quad", std::string(kMixedHead) + kNormals + kTexcoords + "g quad\nusemtl red\nf 1/1/1 2/2 3 4//3\n"},
    {"groups and materials", std::string(kMixedHead) + kNormals + kTexcoords +
                                 "g fin\nusemtl blue\nf 1/1/1 2/2/2 3/3/3\n"
                                 "g empty\nusemtl red\n"
                                 "g hull\nusemtl red\nf 2 3 4\n"
                                 "g fin\nf 3//1 4//2 1//3\n"
                                 "f 4/3 1/2 2/1\n"},
};

// What the writer leaves of a part's indices: all three when the first
// corner has one (a later corner without keeps its 0), none otherwise.
unsigned int writtenIndex(const unsigned int (&indices)[3], int k)
{
    return indices[0] != 0 ? indices[k] : 0;
}

// The mode glmWriteOBJ serves, as its warnings adjust it.
unsigned int servedMode(const GlmModel* model, unsigned int mode)
{
    if (!model->facetnorms) mode &= ~DRAW_FLAT;
    if (!model->normals) mode &= ~DRAW_SMOOTH;
    if (!model->uvs) mode &= ~DRAW_TEXTURE;
    if (mode & DRAW_SMOOTH) mode &= ~DRAW_FLAT;
    if (!model->mtls) mode &= ~(DRAW_MATERIAL | DRAW_COLOR);
    return mode;
}

// One written corner: 1-based vertex, texture and normal index, 0 for none.
struct WrittenCorner {
    unsigned int v, t, n;
};

// The corners the written file must give, face after face in file order
// (groups in list order), with each face's material.
struct WrittenFaces {
    std::vector<WrittenCorner> corners;
    std::vector<std::string> materials;
};

WrittenFaces expectedFaces(const GlmModel* model, unsigned int mode)
{
    WrittenFaces faces;
    for (const GlmGroup* group = model->grps; group; group = group->next) {
        for (unsigned int i = 0; i < group->ntris; ++i) {
            const GlmTriangle& triangle = model->tris[group->tris[i]];
            const unsigned int facet[3] = {triangle.fi, triangle.fi, triangle.fi};
            for (int k = 0; k < 3; ++k) {
                const unsigned int t = (mode & DRAW_TEXTURE) ? writtenIndex(triangle.ti, k) : 0;
                const unsigned int n = (mode & DRAW_SMOOTH) ? writtenIndex(triangle.ni, k)
                                       : (mode & DRAW_FLAT) ? writtenIndex(facet, k) : 0;
                faces.corners.push_back({triangle.vi[k], t, n});
            }
            faces.materials.push_back((mode & DRAW_MATERIAL) ? model->mtls[group->material].name : "");
        }
    }
    return faces;
}

std::string printedFixed(float value)
{
    char text[64];
    std::snprintf(text, sizeof text, "%f", static_cast<double>(value));
    return text;
}

// Expects count elements of width floats to print alike with "%f"; a is
// 1-based (glm), b 0-based (glm + width, or tinyobjloader's arrays).
void expectSameValues(const char* what, const float* a, const float* b, unsigned int count, int width)
{
    for (unsigned int i = 0; i < count * static_cast<unsigned int>(width); ++i)
        EXPECT_EQ(printedFixed(a[width + i]), printedFixed(b[i])) << what << " " << i / width + 1;
}

// What our reader gives back: the same arrays, groups, materials and, face
// by face, the written indices.
void expectReadBack(const GlmModel* back, const GlmModel* model, unsigned int mode)
{
    ASSERT_EQ(back->nverts, model->nverts);
    expectSameValues("vertex", model->vertices, back->vertices + 3, model->nverts, 3);
    const bool smooth = mode & DRAW_SMOOTH;
    const bool flat = mode & DRAW_FLAT;
    const unsigned int normals = smooth ? model->nnorms : flat ? model->nfacets : 0;
    ASSERT_EQ(back->nnorms, normals);
    if (normals) expectSameValues("normal", smooth ? model->normals : model->facetnorms, back->normals + 3, normals, 3);
    ASSERT_EQ(back->nuvs, (mode & DRAW_TEXTURE) ? model->nuvs : 0u);
    if (back->nuvs) expectSameValues("texture coordinate", model->uvs, back->uvs + 2, model->nuvs, 2);

    // Each group comes back led by one more blank, beside the reader's own
    // empty "default".
    ASSERT_EQ(back->ngrps, model->ngrps + 1);
    for (const GlmGroup* group = model->grps; group; group = group->next) {
        const GlmGroup* same = glmLookupGroup(const_cast<GlmModel*>(back), (" " + std::string(group->name)).c_str());
        ASSERT_NE(same, nullptr) << group->name;
        EXPECT_EQ(same->ntris, group->ntris) << group->name;
        if (mode & DRAW_MATERIAL) {
            EXPECT_STREQ(back->mtls[same->material].name, model->mtls[group->material].name);
        }
    }
    if (mode & DRAW_MATERIAL) {
        ASSERT_EQ(back->nmtls, model->nmtls + 1);  // after a new "default"
        for (unsigned int i = 0; i < model->nmtls; ++i) {
            EXPECT_STREQ(back->mtls[i + 1].name, model->mtls[i].name);
            for (int c = 0; c < 3; ++c)
                EXPECT_EQ(printedFixed(back->mtls[i + 1].diffuse[c]), printedFixed(model->mtls[i].diffuse[c])) << "Kd " << c;
        }
    }

    const WrittenFaces faces = expectedFaces(model, mode);
    ASSERT_EQ(size_t{back->ntris} * 3, faces.corners.size());
    for (unsigned int t = 0; t < back->ntris; ++t) {
        for (int k = 0; k < 3; ++k) {
            const WrittenCorner& want = faces.corners[3 * t + k];
            const GlmTriangle& got = back->tris[t];
            EXPECT_EQ(got.vi[k], want.v) << "triangle " << t << " corner " << k;
            EXPECT_EQ(got.ti[k], want.t) << "triangle " << t << " corner " << k;
            EXPECT_EQ(got.ni[k], want.n) << "triangle " << t << " corner " << k;
        }
    }
}

// What tinyobjloader reads from the same file: the arrays, and the corners
// and materials of every face in file order (-1 where it has no index).
void expectTinyobjReads(const std::string& path, const GlmModel* model, unsigned int mode)
{
    tinyobj::ObjReader reader;
    ASSERT_TRUE(reader.ParseFromFile(path)) << reader.Error();
    EXPECT_EQ(reader.Error(), "");
    const tinyobj::attrib_t& attrib = reader.GetAttrib();
    ASSERT_EQ(attrib.vertices.size(), size_t{3} * model->nverts);
    expectSameValues("vertex", model->vertices, attrib.vertices.data(), model->nverts, 3);
    const bool smooth = mode & DRAW_SMOOTH;
    const unsigned int normals = smooth ? model->nnorms : (mode & DRAW_FLAT) ? model->nfacets : 0;
    ASSERT_EQ(attrib.normals.size(), size_t{3} * normals);
    if (normals) expectSameValues("normal", smooth ? model->normals : model->facetnorms, attrib.normals.data(), normals, 3);
    const unsigned int uvs = (mode & DRAW_TEXTURE) ? model->nuvs : 0;
    ASSERT_EQ(attrib.texcoords.size(), size_t{2} * uvs);
    if (uvs) expectSameValues("texture coordinate", model->uvs, attrib.texcoords.data(), uvs, 2);

    const WrittenFaces faces = expectedFaces(model, mode);
    std::vector<WrittenCorner> corners;
    std::vector<std::string> materials;
    for (const tinyobj::shape_t& shape : reader.GetShapes()) {
        for (const tinyobj::index_t& index : shape.mesh.indices)
            corners.push_back({static_cast<unsigned int>(index.vertex_index + 1), static_cast<unsigned int>(index.texcoord_index + 1),
                               static_cast<unsigned int>(index.normal_index + 1)});
        for (int id : shape.mesh.material_ids)
            materials.push_back(id >= 0 && (mode & DRAW_MATERIAL) ? reader.GetMaterials()[static_cast<size_t>(id)].name : "");
    }
    ASSERT_EQ(corners.size(), faces.corners.size());
    for (size_t i = 0; i < corners.size(); ++i) {
        EXPECT_EQ(corners[i].v, faces.corners[i].v) << "corner " << i;
        EXPECT_EQ(corners[i].t, faces.corners[i].t) << "corner " << i;
        EXPECT_EQ(corners[i].n, faces.corners[i].n) << "corner " << i;
    }
    EXPECT_EQ(materials, faces.materials);
}

void ignoreWarning(const char*, void*) {}

TEST(RoundTrip, MixedFaceFormsReadBackByBothReadersInEveryMode)
{
    glmSetWarningHandler(ignoreWarning, nullptr);  // flat with smooth, and what a model lacks
    for (const MixedCase& test : kMixedCases) {
        for (unsigned int mode = 0; mode < 32; ++mode) {
            if (mode & DRAW_COLOR) continue;  // it changes nothing written
            SCOPED_TRACE(testing::Message() << test.name << ", mode " << mode);
            TempDir dir;
            dir.write("parts.mtl", kMtl);
            HandModel model(glmReadOBJ(dir.write("in.obj", test.obj).c_str()));
            ASSERT_NE(model, nullptr);
            glmComputeFacetNormals(model.get());

            const std::string out = dir.write("out/model.obj", "");
            glmWriteOBJ(model.get(), out.c_str(), mode);
            const unsigned int served = servedMode(model.get(), mode);
            HandModel back(glmReadOBJ(out.c_str()));
            ASSERT_NE(back, nullptr);
            expectReadBack(back.get(), model.get(), served);
            expectTinyobjReads(out, model.get(), served);
        }
    }
    glmSetWarningHandler(nullptr, nullptr);
}

// A face whose first corner lacks an index that later corners have cannot
// keep it (the reader takes a face's form from its first corner): the part
// goes from all three, and the face reads back the same by both readers.
TEST(RoundTrip, FirstCornerWithoutAnIndexDropsThatPartFromTheFace)
{
    TempDir dir;
    HandModel model(makeModel({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{1, 2, 3}}));
    model->nuvs = 2;
    model->uvs = oneBased<2>({{0.25f, 0.5f}, {0.75f, 1}});
    model->nnorms = 1;
    model->normals = oneBased<3>({{0, 0, 1}});
    const unsigned int ti[3] = {0, 1, 2};
    const unsigned int ni[3] = {1, 0, 1};
    for (int k = 0; k < 3; ++k) model->tris[0].ti[k] = ti[k], model->tris[0].ni[k] = ni[k];
    const std::string out = dir.path("model.obj");
    glmWriteOBJ(model.get(), out.c_str(), DRAW_SMOOTH | DRAW_TEXTURE);
    HandModel back(glmReadOBJ(out.c_str()));
    ASSERT_NE(back, nullptr);
    expectReadBack(back.get(), model.get(), DRAW_SMOOTH | DRAW_TEXTURE);
    expectTinyobjReads(out, model.get(), DRAW_SMOOTH | DRAW_TEXTURE);
    EXPECT_EQ(back->tris[0].ti[1], 0u);
    EXPECT_EQ(back->tris[0].ni[2], 1u);
}

} // namespace
