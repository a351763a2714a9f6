// The OBJ reader: counts, arrays, faces, groups, materials, line ends,
// numbers and the ways a read ends.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <dirent.h>
#include <sys/resource.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "glm/glm.h"
#include "support/child.h"
#include "support/files.h"
#include "support/models.h"

namespace {

using Indices = std::vector<unsigned int>;  // one triangle's three corners

// One kind of index (&GlmTriangle::vi, ti or ni) of every triangle.
std::vector<Indices> indicesOf(const GlmModel& model, unsigned int (GlmTriangle::*kind)[3])
{
    std::vector<Indices> result;
    for (unsigned int i = 0; i < model.ntris; i++) {
        // The cast to an array reference keeps the three corners together as `unsigned int[3]`, so
        // one function serves vi, ti and ni through the member pointer the three wrappers below
        // pass in.
        const unsigned int(&corners)[3] = model.tris[i].*kind;
        result.push_back({corners[0], corners[1], corners[2]});
    }
    return result;
}

std::vector<Indices> vertexIndices(const GlmModel& model) { return indicesOf(model, &GlmTriangle::vi); }
std::vector<Indices> textureIndices(const GlmModel& model) { return indicesOf(model, &GlmTriangle::ti); }
std::vector<Indices> normalIndices(const GlmModel& model) { return indicesOf(model, &GlmTriangle::ni); }

std::vector<unsigned int> groupTriangles(const GlmGroup* group)
{
    // Copies the group's triangle numbers, which count from 0 in the order the faces were read. A
    // group with ntris 0 gives an empty vector, so tests can compare it like any other.
    return std::vector<unsigned int>(group->tris, group->tris + group->ntris);
}

// Nine vertices, texture coordinates and normals, each value distinct.
std::string nineOfEach()
{
    std::string text;
    // Vertex 3 becomes "v 3 13 23", its texture coordinate "vt 0.3 0.13" and its normal "vn -3 0
    // 1". With nine of each kind, an index from 1 to 9 is in range for v, vt and vn alike, which
    // the face tests rely on.
    for (int i = 1; i <= 9; i++) text += "v " + std::to_string(i) + " " + std::to_string(10 + i) + " " + std::to_string(20 + i) + "\n";
    for (int i = 1; i <= 9; i++) text += "vt 0." + std::to_string(i) + " 0." + std::to_string(10 + i) + "\n";
    for (int i = 1; i <= 9; i++) text += "vn " + std::to_string(-i) + " 0 1\n";
    return text;
}

// Once loaded, red is material 1 and blue is material 2, because index 0 is taken by the material
// named "default". The numbers in the usemtl tests follow from this order.
const char* const kTwoMaterials = "newmtl red\nKd 1 0 0\nnewmtl blue\nKd 0 0 1\n";

TEST(ObjReader, VertexOnlyFile)
{
    TempDir dir;
    const std::string path = dir.write("points.obj", "v 1 2 3\nv -4.5 5e1 .25\n");
    ModelPtr model(glmReadOBJ(path.c_str()));
    ASSERT_NE(model, nullptr);
    expectSound(*model);
    EXPECT_STREQ(model->path, path.c_str());
    EXPECT_EQ(model->mtllib, nullptr);
    EXPECT_EQ(model->nverts, 2u);
    // Elements count from 1, so two vertices take 3 * (2 + 1) = 9 floats. The first three belong
    // to the unused slot 0 and are expected to be zero.
    const std::vector<float> vertices(model->vertices, model->vertices + 9);
    EXPECT_EQ(vertices, (std::vector<float>{0, 0, 0, 1, 2, 3, -4.5f, 50, 0.25f}));
    EXPECT_EQ(model->ntris, 0u);
    EXPECT_EQ(model->nnorms, 0u);
    EXPECT_EQ(model->nuvs, 0u);
    EXPECT_EQ(model->nmtls, 0u);
    // A model without a g line still has one group, "default", and it exists even when there is no
    // face to put in it.
    EXPECT_EQ(groupNames(*model), std::vector<std::string>{"default"});
    EXPECT_EQ(model->grps->ntris, 0u);
}

TEST(ObjReader, EveryElementKindIsStoredInFileOrder)
{
    TempDir dir;
    ModelPtr model = readObj(dir, nineOfEach());
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(model->nverts, 9u);
    EXPECT_EQ(model->nuvs, 9u);
    EXPECT_EQ(model->nnorms, 9u);
    for (int i = 1; i <= 9; i++) {
        // Entry i starts at 3 * i for vertices and normals but at 2 * i for texture coordinates,
        // and slot 0 is skipped in each array. The integers are compared exactly since a float
        // holds them without rounding; the decimals get gtest's small tolerance.
        EXPECT_EQ(model->vertices[3 * i + 0], i);
        EXPECT_EQ(model->vertices[3 * i + 1], 10 + i);
        EXPECT_EQ(model->vertices[3 * i + 2], 20 + i);
        EXPECT_FLOAT_EQ(model->uvs[2 * i + 0], std::stof("0." + std::to_string(i)));
        EXPECT_FLOAT_EQ(model->uvs[2 * i + 1], std::stof("0." + std::to_string(10 + i)));
        EXPECT_EQ(model->normals[3 * i + 0], -i);
        EXPECT_EQ(model->normals[3 * i + 2], 1);
    }
}

TEST(ObjReader, FaceFormsSetTheIndicesTheyGive)
{
    struct Case {
        const char* face;
        std::vector<Indices> v, t, n;
    };
    // The rules behind the expected lists: a kind of index that the face leaves out is 0; a face
    // of more than three corners fans out from its first one, so five corners give (1 2 3), (1 3
    // 4) and (1 4 5); a line end or a blank line does not end a face, but another "f" does, even
    // on the same line.
    const Case cases[] = {
        {"f 1 2 3", {{1, 2, 3}}, {{0, 0, 0}}, {{0, 0, 0}}},
        {"f 1/4 2/5 3/6", {{1, 2, 3}}, {{4, 5, 6}}, {{0, 0, 0}}},
        {"f 1/4/7 2/5/8 3/6/9", {{1, 2, 3}}, {{4, 5, 6}}, {{7, 8, 9}}},
        {"f 1//7 2//8 3//9", {{1, 2, 3}}, {{0, 0, 0}}, {{7, 8, 9}}},
        {"f 1 2 3 4", {{1, 2, 3}, {1, 3, 4}}, {{0, 0, 0}, {0, 0, 0}}, {{0, 0, 0}, {0, 0, 0}}},
        {"f 1/5/9 2/6/8 3/7/7 4/8/6 5/9/5",
         {{1, 2, 3}, {1, 3, 4}, {1, 4, 5}}, {{5, 6, 7}, {5, 7, 8}, {5, 8, 9}}, {{9, 8, 7}, {9, 7, 6}, {9, 6, 5}}},
        {"f 1//2 3//4 5//6 7//8", {{1, 3, 5}, {1, 5, 7}}, {{0, 0, 0}, {0, 0, 0}}, {{2, 4, 6}, {2, 6, 8}}},
        {"f 1 2\n  3 4\n", {{1, 2, 3}, {1, 3, 4}}, {{0, 0, 0}, {0, 0, 0}}, {{0, 0, 0}, {0, 0, 0}}},
        {"f 1/4\n2/5\n\n3/6", {{1, 2, 3}}, {{4, 5, 6}}, {{0, 0, 0}}},
        {"f 1 2 3 f 4 5 6", {{1, 2, 3}, {4, 5, 6}}, {{0, 0, 0}, {0, 0, 0}}, {{0, 0, 0}, {0, 0, 0}}},
        {"f +1 2 +3", {{1, 2, 3}}, {{0, 0, 0}}, {{0, 0, 0}}},
    };
    for (const Case& c : cases) {
        TempDir dir;
        ModelPtr model = readObj(dir, nineOfEach() + c.face + "\n");
        ASSERT_NE(model, nullptr) << c.face;
        expectSound(*model);
        EXPECT_EQ(vertexIndices(*model), c.v) << c.face;
        EXPECT_EQ(textureIndices(*model), c.t) << c.face;
        EXPECT_EQ(normalIndices(*model), c.n) << c.face;
        // With no g line in the file, the head of the group list is "default", which must hold as
        // many triangles as the faces fanned out to.
        EXPECT_EQ(model->grps->ntris, c.v.size()) << c.face;
    }
}

TEST(ObjReader, FacesReadAlikeWhereverTheirTokensFall)
{
    // Random faces with random blanks and line ends between their corners,
    // signed and relative indices, and lines after them that end a face
    // with a token that looks almost like a corner. Every token lands at
    // every offset of the reader's blocks sooner or later.
    const char* const blanks[] = {" ", "  ", "\t", "\n", "\r\n", " \r\n\t", "\r", "\v", "\f", "               "};
    // These follow a face after a blank that may not be a line end, so the reader has to see from
    // the token itself that the corners are over. "-" and "+x" start like a signed index but have
    // no digit after the sign, and the digits in "# 1 2 3" and "o -5" must not be taken for
    // corners.
    const char* const enders[] = {"-\n", "+x 1\n", "-/1\n", "s 1\n", "# 1 2 3\n", "o -5\n", "g\n"};
    const int vertices = 40;
    for (unsigned int seed = 1; seed <= 20; seed++) {
        std::mt19937 random(seed);
        std::string text;
        for (int i = 0; i < vertices; i++) text += "v " + std::to_string(i) + " 0 0\n";
        std::vector<Indices> expected;
        for (int face = 0; face < 200; face++) {
            text += "f";
            // From 0 to 7 corners. A face with fewer than three is written too and must add no
            // triangle, which the fan loop below mirrors by not running at all for it.
            const int count = static_cast<int>(random() % 8);
            std::vector<unsigned int> corners;
            for (int c = 0; c < count; c++) {
                text += blanks[random() % std::size(blanks)];
                const unsigned int index = 1 + random() % vertices;
                switch (random() % 3) {
                case 0: text += std::to_string(index); break;
                case 1: text += "+" + std::to_string(index); break;
                // The relative form of the same index: with 40 vertices, index 1 is written as -40
                // and index 40 as -1. The offset is constant because the vertices all stand before
                // the first face.
                default: text += std::to_string(static_cast<int>(index) - vertices - 1); break;
                }
                corners.push_back(index);
            }
            // Builds the fan the reader is expected to make. For five corners c runs over 2, 3 and
            // 4 and gives corners (0 1 2), (0 2 3) and (0 3 4).
            for (int c = 2; c < count; c++) expected.push_back({corners[0], corners[c - 1], corners[c]});
            // Without this blank the next "f" or the ender would be glued to the last index and
            // change what was written.
            text += blanks[random() % std::size(blanks)];
            if (random() % 3 == 0) text += std::string(enders[random() % std::size(enders)]);
        }
        TempDir dir;
        ModelPtr model = readObj(dir, text);
        ASSERT_NE(model, nullptr) << "seed " << seed;
        expectSound(*model);
        EXPECT_EQ(vertexIndices(*model), expected) << "seed " << seed;
    }
}

TEST(ObjReader, CornerIndicesThatLookAlikeReadAsWritten)
{
    // v/t/n corners whose later indices are often written as the vertex
    // index is, or nearly so: the same digits, one digit more or fewer, the
    // other sign or a relative form. The last corner of the file may end it.
    const int elements = 150;
    for (unsigned int seed = 1; seed <= 10; seed++) {
        std::mt19937 random(seed);
        std::string text;
        // There are as many texture coordinates and normals as vertices, and they all come before
        // the faces. So a text such as "-1" or "37" copied from the vertex index is in range and
        // means the same element number for each of the three kinds.
        for (int i = 0; i < elements; i++) text += "v " + std::to_string(i) + " 0 0\nvt 0 0\nvn 0 0 1\n";
        // Returns the text of a later index and stores the element it means in index, so the
        // caller can record what the reader should find. Both computed cases stay in range: vertex
        // * 10 % 150 + 1 lies in 1 to 150, and vertex / 10 + 1 in 1 to 16. Vertex 7 gives 71 in
        // the first and 1 in the second.
        auto written = [&](unsigned int vertex, const std::string& vertexText, unsigned int& index) {
            switch (random() % 6) {
            case 0:
            case 1: index = vertex; return vertexText;
            case 2: index = vertex * 10 % elements + 1; return std::to_string(index);  // often one digit more
            case 3: index = vertex / 10 + 1; return std::to_string(index);  // often a prefix of it
            case 4: index = vertex; return std::to_string(static_cast<int>(vertex) - elements - 1);
            default: index = vertex; return "+" + std::to_string(vertex);
            }
        };
        std::vector<Indices> v, t, n;
        const int faces = 300;
        for (int face = 0; face < faces; face++) {
            text += "f";
            unsigned int corners[3][3];
            for (auto& corner : corners) {
                corner[0] = 1 + random() % elements;
                // About one vertex index in four is relative, such as -1 for vertex 150. The later
                // indices may then repeat that relative text as it stands.
                const std::string vertexText = random() % 4 ? std::to_string(corner[0])
                                                            : std::to_string(static_cast<int>(corner[0]) - elements - 1);
                text += " " + vertexText;
                text += "/" + written(corner[0], vertexText, corner[1]);
                text += "/" + written(corner[0], vertexText, corner[2]);
            }
            // The calls to written above have filled the second and third index of each corner by
            // now; the lists regroup them from one row per corner to one row per kind.
            v.push_back({corners[0][0], corners[1][0], corners[2][0]});
            t.push_back({corners[0][1], corners[1][1], corners[2][1]});
            n.push_back({corners[0][2], corners[1][2], corners[2][2]});
            // The last face gets no line end, so the text stops right after the final digit of a
            // normal index.
            if (face + 1 < faces) text += "\n";
        }
        TempDir dir;
        ModelPtr model = readObj(dir, text);
        ASSERT_NE(model, nullptr) << "seed " << seed;
        expectSound(*model);
        EXPECT_EQ(vertexIndices(*model), v) << "seed " << seed;
        EXPECT_EQ(textureIndices(*model), t) << "seed " << seed;
        EXPECT_EQ(normalIndices(*model), n) << "seed " << seed;
    }
}

// A relative index counts from the elements read up to the face, not from the totals of the file.
// At the first face there are three vertices, so -3 means 1; with the final total of five it would
// mean 3. At the second face -1, -2 and -5 mean 5, 4 and 1.
TEST(ObjReader, RelativeIndicesCountBackFromTheFace)
{
    TempDir dir;
    ModelPtr model = readObj(dir,
        "v 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nvt 1 1\n"
        "f -3/-2 -2/-1 -1/-1\n"
        "v 1 1 0\nv 2 1 0\nvn 0 0 1\n"
        "f -1//-1 -2//-1 -5//-1\n");
    ASSERT_NE(model, nullptr);
    expectSound(*model);
    EXPECT_EQ(vertexIndices(*model), (std::vector<Indices>{{1, 2, 3}, {5, 4, 1}}));
    EXPECT_EQ(textureIndices(*model), (std::vector<Indices>{{1, 2, 2}, {0, 0, 0}}));
    EXPECT_EQ(normalIndices(*model), (std::vector<Indices>{{0, 0, 0}, {1, 1, 1}}));
}

TEST(ObjReader, GroupsHoldTheirTrianglesInFileOrder)
{
    TempDir dir;
    ModelPtr model = readObj(dir, nineOfEach() +
        "f 1 2 3\n"
        "g wing\nf 2 3 4\nf 3 4 5\n"
        "g tail fin\nf 4 5 6\n"
        "g wing\nf 5 6 7 8\n"
        "g\nf 1 3 5\n");
    ASSERT_NE(model, nullptr);
    expectSound(*model);
    // A name is the rest of the line after the "g", its leading blank included, and a bare "g"
    // gives the empty name. The list runs from the newest group to the oldest, with "default"
    // last, and a group entered again keeps its place.
    EXPECT_EQ(groupNames(*model), (std::vector<std::string>{"", " tail fin", " wing", "default"}));
    EXPECT_EQ(model->ngrps, 4u);
    EXPECT_EQ(model->ntris, 7u);
    EXPECT_EQ(groupTriangles(glmLookupGroup(model.get(), "default")), (std::vector<unsigned int>{0}));
    // The second visit to the wing group adds to the first: triangles 1 and 2 come from its two
    // faces, 4 and 5 from the four corners read after triangle 3 went to the tail.
    EXPECT_EQ(groupTriangles(glmLookupGroup(model.get(), " wing")), (std::vector<unsigned int>{1, 2, 4, 5}));
    EXPECT_EQ(groupTriangles(glmLookupGroup(model.get(), " tail fin")), (std::vector<unsigned int>{3}));
    EXPECT_EQ(groupTriangles(glmLookupGroup(model.get(), "")), (std::vector<unsigned int>{6}));
}

TEST(ObjReader, ManyGroupsEnteredAgainKeepTheirTriangles)
{
    const int groups = 20000;
    std::string text = "v 0 0 0\nv 1 0 0\nv 0 1 0\n";
    for (int round = 0; round < 2; round++) {
        // 7919 shares no factor with 20000, so a round visits each of the names once, in an order
        // far from the numeric one. The second round then has to find 20000 groups again, with
        // neighbouring lines naming distant parts.
        for (int g = 0; g < groups; g++) text += "g part" + std::to_string((g * 7919) % groups) + "\nf 1 2 3\n";
    }
    TempDir dir;
    ModelPtr model = readObj(dir, text);
    ASSERT_NE(model, nullptr);
    expectSound(*model);
    EXPECT_EQ(model->ngrps, static_cast<unsigned int>(groups + 1));
    // For g = 1 the name is part7919. Its face is triangle 1 in the first round and triangle 20000
    // + 1 in the second, as each round adds 20000 triangles.
    const GlmGroup* group = glmLookupGroup(model.get(), " part7919");  // the second group of each round
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(groupTriangles(group), (std::vector<unsigned int>{1, groups + 1}));
}

TEST(ObjReader, GroupDefaultNamedInTheFileIsAGroupOfItsOwn)
{
    TempDir dir;
    ModelPtr model = readObj(dir, "v 0 0 0\nv 1 0 0\nv 0 1 0\ng default\nf 1 2 3\n");
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(groupNames(*model), (std::vector<std::string>{" default", "default"}));
    // The lookup takes names exactly, so the leading blank separates the group from the file from
    // the built-in one. The face went to the former and left the latter empty.
    EXPECT_EQ(glmLookupGroup(model.get(), "default")->ntris, 0u);
    EXPECT_EQ(glmLookupGroup(model.get(), " default")->ntris, 1u);
}

TEST(ObjReader, UsemtlGivesTheCurrentGroupItsMaterial)
{
    struct Case {
        const char* what;
        const char* body;
        std::vector<std::pair<const char*, unsigned int>> materials;  // group, material
        const char* out;
    };
    // The material belongs to the group, not to the triangle. The last usemtl in a group therefore
    // decides for its earlier faces as well, and entering a group, new or known, gives it the
    // material current at that point. A name that is not found prints a line and sets material 0.
    const Case cases[] = {
        {"usemtl before g", "usemtl red\ng a\nf 1 2 3\n", {{" a", 1}, {"default", 1}}, ""},
        {"usemtl twice in a group", "g a\nusemtl red\nf 1 2 3\nusemtl blue\nf 1 2 3\n", {{" a", 2}, {"default", 0}}, ""},
        {"group entered again takes the current material",
         "g a\nusemtl red\ng b\nusemtl blue\ng a\n", {{" a", 2}, {" b", 2}, {"default", 0}}, ""},
        {"unknown material", "g a\nusemtl red\nusemtl green\n", {{" a", 0}},
         "glmFindMaterial():  can't find material \"green\".\n"},
        {"default material by name", "usemtl blue\nusemtl default\n", {{"default", 0}}, ""},
    };
    for (const Case& c : cases) {
        TempDir dir;
        dir.write("m.mtl", kTwoMaterials);
        const std::string path = dir.write("m.obj", std::string("mtllib m.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\n") + c.body);
        // The read runs in a child because the warning goes to standard output, where the parent
        // can then compare it word for word.
        const ChildResult result = runInChild([&] {
            ModelPtr model(glmReadOBJ(path.c_str()));
            for (const auto& [name, material] : c.materials) {
                const GlmGroup* group = glmLookupGroup(model.get(), name);
                // A mismatch is passed on through the exit status: 10 here makes the check for
                // status 0 below fail under the name of the case.
                if (!group || group->material != material) std::_Exit(10);
            }
        });
        EXPECT_EQ(result.status, 0) << c.what;
        EXPECT_EQ(result.out, c.out) << c.what;
    }
}

TEST(ObjReader, UsemtlWithoutALibraryWarnsAndUsesMaterialZero)
{
    TempDir dir;
    const std::string path = dir.write("m.obj", "g a\nusemtl red\n");
    const ChildResult result = runInChild([&] {
        ModelPtr model(glmReadOBJ(path.c_str()));
        // Without a library there is not even a default material, so nmtls is 0. The group still
        // gets index 0, and the read succeeds with a warning instead of failing.
        if (!model || model->nmtls != 0 || model->grps->material != 0) std::_Exit(10);
    });
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, "glmFindMaterial():  can't find material \"red\".\n");
}

TEST(ObjReader, CrLfLineEndsReadAsLineFeeds)
{
    // The text brings together the places where a carriage return could leak in: the ends of
    // group, material and library names, a face that goes on after a line end, and a comment. The
    // blank after "wing" belongs to the name and has to survive, and the last line has no line end
    // in either file.
    const std::string text = nineOfEach() + "mtllib m.mtl\ng wing \nusemtl blue\nf 1/2/3 4/5/6\n7/8/9\n# done\ng tail";
    std::string crlf;
    for (char c : text) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    TempDir dir;
    dir.write("m.mtl", kTwoMaterials);
    ModelPtr lf = readObj(dir, text, "lf.obj");
    ModelPtr cr = readObj(dir, crlf, "crlf.obj");
    ASSERT_NE(lf, nullptr);
    ASSERT_NE(cr, nullptr);
    expectSound(*cr);
    // The names are spelled out as well as compared with the other model, since a fault common to
    // both files would pass the comparison alone.
    EXPECT_EQ(groupNames(*cr), (std::vector<std::string>{" tail", " wing ", "default"}));
    EXPECT_EQ(groupNames(*cr), groupNames(*lf));
    EXPECT_STREQ(cr->mtllib, "m.mtl");
    EXPECT_EQ(glmLookupGroup(cr.get(), " wing ")->material, 2u);
    EXPECT_EQ(vertexIndices(*cr), vertexIndices(*lf));
    EXPECT_EQ(textureIndices(*cr), textureIndices(*lf));
    EXPECT_EQ(normalIndices(*cr), normalIndices(*lf));
    // Ten entries are compared, slot 0 and the nine that were read. The bytes must match, so even
    // a difference in the sign of a zero would show.
    EXPECT_EQ(std::memcmp(cr->vertices, lf->vertices, 3 * 10 * sizeof(float)), 0);
    EXPECT_EQ(std::memcmp(cr->uvs, lf->uvs, 2 * 10 * sizeof(float)), 0);
    EXPECT_EQ(std::memcmp(cr->normals, lf->normals, 3 * 10 * sizeof(float)), 0);
}

TEST(ObjReader, LinesTheModelDoesNotKeepChangeNothing)
{
    TempDir dir;
    ModelPtr plain = readObj(dir, "v 1 2 3\nv 4 5 6\nv 7 8 9\nf 1 2 3\n", "plain.obj");
    // The fourth numbers 0.5 and 1 on the v lines must not shift the coordinates after them, and
    // the "v 9 9 9" within the comment must not add a vertex. The l, p, s and o lines leave
    // vertices, triangles and groups as they are in the plain file.
    ModelPtr noisy = readObj(dir,
        "# a comment v 9 9 9\no dolphin\ns 1\nv 1 2 3 0.5\nv 4 5 6 1\nv 7 8 9\nl 1 2\np 3\ns off\nf 1 2 3\n", "noisy.obj");
    ASSERT_NE(noisy, nullptr);
    expectSound(*noisy);
    EXPECT_EQ(noisy->nverts, 3u);
    EXPECT_EQ(std::memcmp(noisy->vertices, plain->vertices, 3 * 4 * sizeof(float)), 0);
    EXPECT_EQ(vertexIndices(*noisy), vertexIndices(*plain));
    EXPECT_EQ(groupNames(*noisy), std::vector<std::string>{"default"});
}

// The colour each vertex gets, or none at all: a v line of exactly six
// numbers gives one; in a model with any, every other v line gives white.
TEST(ObjReader, VertexColoursComeFromLinesOfExactlySixNumbers)
{
    using Colours = std::vector<std::vector<float>>;
    const std::vector<float> white = {1, 1, 1};
    struct Case {
        const char* what;
        std::string obj;
        Colours colours;  // empty: the model has none
    };
    // The count decides, not the first six numbers: "v 1 2 3 1 0 0 1" has seven and so gets white,
    // though its first six would do as a colour. A word on the line rules the colour out too. When
    // no line qualifies there is no colour array at all, which the empty list stands for.
    const Case cases[] = {
        {"six numbers", "v 1 2 3 0.5 0.25 1\nv 4 5 6 0 0 0\n", {{0.5f, 0.25f, 1}, {0, 0, 0}}},
        {"three, four, five or seven among six", "v 1 2 3\nv 1 2 3 4\nv 1 2 3 0.5 0.5 0.5\nv 1 2 3 1 0\nv 1 2 3 1 0 0 1\n",
         {white, white, {0.5f, 0.5f, 0.5f}, white, white}},
        {"blanks after them, CRLF", "v 1 2 3\r\nv 1 2 3  0 1 0 \t\r\n", {white, {0, 1, 0}}},
        {"the last line without a line end", "v 1 2 3\nv 1 2 3 0.25 0.5 0.75", {white, {0.25f, 0.5f, 0.75f}}},
        {"a word among them", "v 1 2 3 0 x 1\n", {}},
        {"four numbers only", "v 1 2 3 1\nv 4 5 6 0.5\n", {}},
        {"no colour at all", "v 1 2 3\n", {}},
    };
    for (const Case& c : cases) {
        TempDir dir;
        ModelPtr model = readObj(dir, c.obj);
        ASSERT_NE(model, nullptr) << c.what;
        expectSound(*model);
        // Index 4 is the y of vertex 1, which is 2 in each of the cases, with or without a colour
        // on the line.
        EXPECT_EQ(model->vertices[4], 2.0f) << c.what;  // the position stays what its three numbers say
        if (c.colours.empty()) {
            EXPECT_EQ(model->colors, nullptr) << c.what;
            continue;
        }
        ASSERT_NE(model->colors, nullptr) << c.what;
        ASSERT_EQ(model->nverts, c.colours.size()) << c.what;
        // Slot 0 is zero in the colour array as in the others. It is not filled with the white
        // that vertices without a colour of their own get.
        EXPECT_EQ(std::vector<float>(model->colors, model->colors + 3), (std::vector<float>{0, 0, 0})) << c.what;
        for (unsigned int i = 1; i <= model->nverts; i++)
            EXPECT_EQ(std::vector<float>(model->colors + 3 * i, model->colors + 3 * i + 3), c.colours[i - 1]) << c.what << ", vertex " << i;
    }
}

// Colours in a model large enough that its arrays grow while it is read:
// the first colour early, late, or alone in the middle.
TEST(ObjReader, VertexColoursStayWithTheirVerticesAsTheArraysGrow)
{
    // For 1, every third vertex has a colour too, so coloured and plain lines alternate
    // throughout. For 2999 and 5000 a single vertex has one, and the vertices read before it must
    // turn white afterwards; for 5000 that is all the others.
    for (const unsigned int coloured : {1u, 2999u, 5000u}) {
        std::string obj;
        for (unsigned int i = 1; i <= 5000; i++)
            obj += "v " + std::to_string(i) + " 0 0" + (i == coloured || (coloured == 1 && i % 3 == 0) ? " 0 0.5 " + std::to_string(i % 7) : "") + "\n";
        TempDir dir;
        ModelPtr model = readObj(dir, obj);
        ASSERT_NE(model, nullptr);
        ASSERT_NE(model->colors, nullptr);
        for (unsigned int i = 1; i <= 5000; i++) {
            const bool given = i == coloured || (coloured == 1 && i % 3 == 0);
            // The blue value i % 7 changes from vertex to vertex, so a colour that slipped to a
            // neighbour while the arrays grew would be noticed. Vertex 3 expects (0, 0.5, 3), for
            // instance, and a plain one white.
            const std::vector<float> expected = given ? std::vector<float>{0, 0.5f, static_cast<float>(i % 7)} : std::vector<float>{1, 1, 1};
            ASSERT_EQ(std::vector<float>(model->colors + 3 * i, model->colors + 3 * i + 3), expected) << coloured << ": vertex " << i;
            ASSERT_EQ(model->vertices[3 * i], static_cast<float>(i));
        }
    }
}

// The objects of o lines: names without the blanks at their ends, in order
// of their first o line, each with its runs of triangles.
TEST(ObjReader, ObjectsHoldTheirRunsOfTriangles)
{
    struct Case {
        const char* what;
        std::string body;
        std::string objects;  // "name:first+count ..." for each, one a line
    };
    // "2+1" is a run of one triangle starting at triangle 2. Naming the current object again goes
    // on with its run. An object that gets no faces keeps an empty run only if it has no other: in
    // "A, B, A" with an empty B, B keeps 1+0 and A starts a second run. If B already has 1+1, a
    // later empty visit leaves nothing, and A's run 2+1 grows to 2+2.
    const Case cases[] = {
        {"o lines and no g lines", "o Cube\nf 1 2 3\nf 1 2 3\no Lamp\nf 1 2 3\n", "Cube: 0+2\nLamp: 2+1\n"},
        {"a name that comes back", "o A\nf 1 2 3\no B\nf 1 2 3\no A\nf 1 2 3\nf 1 2 3\n", "A: 0+1 2+2\nB: 1+1\n"},
        {"the same name twice in a row", "o A\nf 1 2 3\no A\nf 1 2 3\n", "A: 0+2\n"},
        {"with g lines", "o A\ng x\nf 1 2 3\ng y\nf 1 2 3\no B\ng x\nf 1 2 3\n", "A: 0+2\nB: 2+1\n"},
        {"faces before the first o line", "f 1 2 3\no A\nf 1 2 3\n", "A: 1+1\n"},
        {"an object without faces first", "o A\no B\nf 1 2 3\no A\nf 1 2 3\n", "A: 0+0 1+1\nB: 0+1\n"},
        {"an object without faces between", "o A\nf 1 2 3\no B\no A\nf 1 2 3\n", "A: 0+1 1+1\nB: 1+0\n"},
        {"one without faces at the end", "o A\nf 1 2 3\no B\no A\n", "A: 0+1\nB: 1+0\n"},
        {"back with nothing kept between", "o A\nf 1 2 3\no B\nf 1 2 3\no A\nf 1 2 3\no B\no A\nf 1 2 3\n", "A: 0+1 2+2\nB: 1+1\n"},
        {"blanks about a name, an empty name", "o \t spaced  name \r\nf 1 2 3\no\nf 1 2 3\n", "spaced  name: 0+1\n: 1+1\n"},
        {"keywords that only begin with o", "obj A\nof B\nf 1 2 3\n", ""},
    };
    for (const Case& c : cases) {
        TempDir dir;
        // The three vertices come first so that the faces in the bodies, all "f 1 2 3", are in
        // range. The objects are then printed in the form of the expected text, which makes a
        // difference readable in the test's output.
        ModelPtr model = readObj(dir, "v 0 0 0\nv 1 0 0\nv 0 1 0\n" + c.body);
        ASSERT_NE(model, nullptr) << c.what;
        expectSound(*model);
        std::string objects;
        for (unsigned int o = 0; o < model->nobjects; o++) {
            objects += std::string(model->objects[o].name) + ":";
            for (unsigned int r = 0; r < model->objects[o].nruns; r++)
                objects += " " + std::to_string(model->objects[o].runs[r].first) + "+" + std::to_string(model->objects[o].runs[r].count);
            objects += "\n";
        }
        EXPECT_EQ(objects, c.objects) << c.what;
        // The array is null exactly when there are no objects, as with "obj A" and "of B", which
        // are not o lines.
        EXPECT_EQ(model->objects == nullptr, model->nobjects == 0) << c.what;
    }
}

TEST(ObjReader, LastLineWithoutLineEndIsReadWhole)
{
    struct Case { const char* last; const char* group; unsigned int triangles; };
    // The file already holds one triangle, so a last line of three corners makes two and one of
    // four corners makes three. The group line adds none.
    const Case cases[] = {
        {"g the last group", " the last group", 1},
        {"f 1 2 3", "default", 2},
        {"f 1 2 3 4", "default", 3},
    };
    for (const Case& c : cases) {
        TempDir dir;
        ModelPtr model = readObj(dir, std::string("v 0 0 0\nv 1 0 0\nv 0 1 0\nv 1 1 0\nf 1 2 3\n") + c.last);
        ASSERT_NE(model, nullptr) << c.last;
        expectSound(*model);
        // The newest group heads the list, so the group on the unfinished last line must come
        // first, with its whole name. In the face cases "default" is the only one.
        EXPECT_EQ(groupNames(*model).front(), c.group) << c.last;
        EXPECT_EQ(model->ntris, c.triangles) << c.last;
    }
}

TEST(ObjReader, MaterialLibraryIsFoundBesideTheModel)
{
    TempDir dir;
    // Two libraries share a name and differ in content, so the materials loaded tell which
    // directory was searched. The library's name is taken relative to the model's own directory,
    // while mtllib keeps the name as the file gives it.
    dir.write("models/a.mtl", "newmtl inside\n");
    dir.write("a.mtl", "newmtl outside\nnewmtl second\n");
    dir.write("models/a.obj", "mtllib a.mtl\n");
    dir.write("a.obj", "mtllib a.mtl\n");

    ModelPtr nested(glmReadOBJ(dir.path("models/a.obj").c_str()));
    ASSERT_NE(nested, nullptr);
    EXPECT_STREQ(nested->mtllib, "a.mtl");
    ASSERT_EQ(nested->nmtls, 2u);
    EXPECT_STREQ(nested->mtls[1].name, "inside");

    // A path without a directory finds the library by its bare name.
    const ChildResult bare = runInChild([&] {
        // The working directory belongs to the whole process, so it is changed in the child and
        // not for the tests that follow. Status 20 marks a failed setup and 10 a wrong model. The
        // expected three materials are "default", "outside" and "second".
        if (chdir(dir.path().c_str()) != 0) std::exit(20);
        ModelPtr model(glmReadOBJ("a.obj"));
        if (!model || model->nmtls != 3 || std::strcmp(model->mtls[2].name, "second") != 0) std::_Exit(10);
    });
    EXPECT_EQ(bare.status, 0);
    EXPECT_EQ(bare.out + bare.err, "");
}

TEST(ObjReader, ALaterMtllibReplacesTheLibrary)
{
    TempDir dir;
    dir.write("one.mtl", "newmtl a\nnewmtl b\n");
    dir.write("two.mtl", "newmtl c\n");
    // The second library replaces the first instead of adding to it: two materials remain,
    // "default" and "c", and c has index 1. If the libraries were joined, c would come after a and
    // b.
    ModelPtr model = readObj(dir, "mtllib one.mtl\ng x\nmtllib two.mtl\nusemtl c\n");
    ASSERT_NE(model, nullptr);
    expectSound(*model);
    EXPECT_STREQ(model->mtllib, "two.mtl");
    ASSERT_EQ(model->nmtls, 2u);
    EXPECT_STREQ(model->mtls[0].name, "default");
    EXPECT_STREQ(model->mtls[1].name, "c");
    EXPECT_EQ(glmLookupGroup(model.get(), " x")->material, 1u);
}

TEST(ObjReader, NumbersReadAsCScanningReadsThem)
{
    struct Case { const char* text; float value; };
    // What is not part of a number is left out: "1e" and "1e+" read as 1, "infinit" as infinity,
    // "0x1p3" as the 0 before the x, and a double sign as 0. 16777217 lies halfway between
    // 16777216 and 16777218 and goes to the former, whose last bit is even; 16777219 goes up to
    // 16777220 by the same rule. 1e40 fits a double but not a float, so it must become infinity.
    const Case cases[] = {
        {"1e2", 100}, {"2.", 2}, {"+1", 1}, {"-0.5", -0.5f}, {".25", 0.25f}, {"1E-2", 0.01f},
        {"-7", -7}, {"0.1", 0.1f}, {"123456.789", 123456.789f}, {"3.4028235e38", 3.4028235e38f},
        {"1e999", INFINITY}, {"-1e999", -INFINITY}, {"1e-999", 0}, {"1e40", INFINITY}, {"inf", INFINITY},
        {"-infinity", -INFINITY}, {"0.000000000000000000001", 1e-21f},
        {"16777217", 16777216.0f}, {"16777219", 16777220.0f}, {"1677721.75", 1677721.75f},  // ties go to even
        {"1.4e-45", 1.4e-45f}, {"1.17549421e-38", 1.17549421e-38f}, {"+.5e1", 5}, {"+-1", 0}, {"-+1", 0},
        {"1e", 1}, {"1e+", 1}, {"2E-", 2}, {"infinit", INFINITY}, {"INFINITY", INFINITY}, {"0x1p3", 0},
        {"0.100000000000000005551115123125782702118158340454101562500000000000000001", 0.1f},
    };
    std::string text;
    // Each case is the x of a vertex of its own, so a text that is read wrongly cannot shift the
    // cases after it. Case i ends up at vertex i + 1.
    for (const Case& c : cases) text += std::string("v ") + c.text + "\n";
    TempDir dir;
    ModelPtr model = readObj(dir, text + "v nan\n");
    ASSERT_NE(model, nullptr);
    for (size_t i = 0; i < std::size(cases); i++) {
        EXPECT_EQ(model->vertices[3 * (i + 1)], cases[i].value) << cases[i].text;
    }
    // The nan has a vertex to itself at the end because it compares unequal even to itself and
    // could not stand in the table.
    EXPECT_TRUE(std::isnan(model->vertices[3 * model->nverts]));

    // Signs of zeros and of numbers beyond the range, and nan's forms.
    model = readObj(dir, "v -1e-999 -0 -0.0e7\nv nan(1) -nan NaN(x_2)\n");
    ASSERT_NE(model, nullptr);
    // Floats 3 to 5 are vertex 1 and 6 to 8 vertex 2. A negative zero equals a positive one, so
    // its sign has to be asked for with signbit. For the nan forms the sign is left open.
    for (int i = 3; i < 6; i++) EXPECT_TRUE(model->vertices[i] == 0 && std::signbit(model->vertices[i])) << i;
    for (int i = 6; i < 9; i++) EXPECT_TRUE(std::isnan(model->vertices[i])) << i;
}

// Reads text, whose v lines hold numbers in order, and expects every
// coordinate to be bit for bit what strtof makes of its number.
void expectReadAsStrtof(const std::vector<std::string>& numbers, const std::string& text)
{
    TempDir dir;
    ModelPtr model = readObj(dir, text);
    ASSERT_NE(model, nullptr);
    // The numbers must come in threes, one triple for each v line. This count is checked first
    // because the loop below reads a number for each coordinate.
    ASSERT_EQ(model->nverts, numbers.size() / 3);
    int wrong = 0;
    for (size_t i = 0; i < 3 * model->nverts; i++) {
        const float expected = std::strtof(numbers[i].c_str(), nullptr);
        // Comparing bytes tells -0 from 0, which == would not. The && lets wrong count real
        // differences alone, and its old value stops the messages after ten, so a fault that
        // affects thousands of numbers stays readable while the total is still reported.
        if (std::memcmp(&expected, &model->vertices[3 + i], sizeof expected) != 0 && wrong++ < 10) {
            ADD_FAILURE() << numbers[i] << " read as " << model->vertices[3 + i] << ", strtof gives " << expected;
        }
    }
    EXPECT_EQ(wrong, 0);
}

TEST(ObjReader, NumbersRoundAsStrtofRoundsThem)
{
    // Random decimals of every length, with and without exponents: each must
    // read as the correctly rounded float that strtof gives in the C locale.
    std::mt19937 random(7);
    std::vector<std::string> numbers;
    for (int i = 0; i < 30000; i++) {
        std::string digits;
        const int count = 1 + static_cast<int>(random() % 18);
        for (int d = 0; d < count; d++) digits += static_cast<char>('0' + random() % 10);
        // The point may fall before the first digit, after the last or anywhere between, so forms
        // such as ".123" and "123." occur. Five digits 12345 with point 2 give "12.345".
        const int point = static_cast<int>(random() % (count + 1));
        std::string number = (random() % 2 ? "-" : "") + digits.substr(0, point) + "." + digits.substr(point);
        // About a quarter of the numbers get an exponent from -40 to 39. Together with up to 18
        // digits this reaches past both ends of the float range, where strtof gives infinity, a
        // subnormal or zero.
        if (random() % 4 == 0) number += "e" + std::to_string(static_cast<int>(random() % 80) - 40);
        numbers.push_back(number);
    }
    std::string text;
    // 30000 is a multiple of three, so no number is left over and the count in expectReadAsStrtof
    // matches.
    for (size_t i = 0; i + 2 < numbers.size(); i += 3) text += "v " + numbers[i] + " " + numbers[i + 1] + "\t" + numbers[i + 2] + "\n";
    expectReadAsStrtof(numbers, text);
}

TEST(ObjReader, ShortDecimalsRoundAsStrtofRoundsThem)
{
    // The shapes most models are written in, on both sides of every length
    // the reader treats apart: up to nine digits before the point and after
    // it, with or without a point or a sign, and the last numbers of the
    // file close to its end.
    std::mt19937 random(11);
    std::vector<std::string> numbers;
    // The empty string is listed twice so that about half of the numbers have no sign.
    const char* const signs[] = {"", "", "-", "+"};
    for (int i = 0; i < 60000; i++) {
        std::string number = signs[random() % std::size(signs)];
        const int integer = static_cast<int>(random() % 10);
        const int fraction = static_cast<int>(random() % 10);
        for (int d = 0; d < integer; d++) number += static_cast<char>('0' + random() % 10);
        // A number without digits before the point always gets the point. Otherwise it is left out
        // about once in eight times, and the two digit runs then join into one integer of up to 18
        // digits.
        if (integer == 0 || random() % 8 != 0) number += ".";
        for (int d = 0; d < fraction; d++) number += static_cast<char>('0' + random() % 10);
        // With no digits on either side the text would be a lone sign or point, which is no
        // number; the added zero makes it ".0".
        if (integer + fraction == 0) number += "0";
        numbers.push_back(number);
    }
    const char* const separators[] = {" ", "\t", "  ", " \f"};
    std::string text;
    for (size_t i = 0; i + 2 < numbers.size(); i += 3) {
        text += "v " + numbers[i] + separators[random() % std::size(separators)] + numbers[i + 1] + " " + numbers[i + 2];
        // The last line gets no line end, so its numbers run up to the end of the file. With 60000
        // numbers, the line at i = 59994 still gets one since 59999 < 60000, while the last at
        // 59997 does not.
        if (i + 5 < numbers.size()) text += "\n";
    }
    expectReadAsStrtof(numbers, text);
}

TEST(ObjReader, LongNumbersRoundAsStrtofRoundsThemUpToTheEnd)
{
    // Numbers longer than a word, each as the last of the file with and
    // without a line end after it, so that the last bytes of the text are
    // read both ways.
    const std::vector<std::string> shapes = {
        "0.12345678", "-123.45678901", "12345678.5", "123456789012345", "0.000000000001", "-9.87654321e-12",
        "3.40282347e38", "1.2e-40", "123456789.123456789123456789", "0.99999999999999999999", "1e-7",
    };
    for (const std::string& number : shapes) {
        for (const char* ending : {"", "\n", " \r\n"}) {
            // Three copies fill exactly one v line, as the helper needs. The first two are
            // followed by a blank, and the third meets the ending under test.
            const std::vector<std::string> numbers = {number, number, number};
            expectReadAsStrtof(numbers, "v " + number + " " + number + " " + number + ending);
        }
    }
}

TEST(ObjReader, ADecimalCommaLocaleChangesNothing)
{
    TempDir dir;
    // In a locale with a decimal comma the C functions would stop at the point in "1.5" and read
    // "1,5" as one and a half. The reader must do the reverse in any locale: 1.5 for the first and
    // 1 for the second.
    const std::string path = dir.write("m.obj", "v 1.5 -2.25 3e-1\nvt 0.75 1,5\n");
    const std::string locales = dir.path("locales");
    // The locale is built in the temporary directory, so the test does not depend on the locales
    // installed, though it needs the localedef command and fails without it.
    const ChildResult made = runCommand("mkdir -p '" + locales + "' && localedef -i de_DE -f UTF-8 '" + locales + "/de_DE.UTF-8'");
    ASSERT_EQ(made.status, 0) << made.err;
    const ChildResult result = runInChild([&] {
        // LOCPATH has to be set before setlocale, which looks there for the compiled locale. Both
        // change the whole process, hence the child. Statuses 20 and 21 mean that the locale could
        // not be used, and 10 that the reader gave other numbers.
        setenv("LOCPATH", locales.c_str(), 1);
        if (!std::setlocale(LC_ALL, "de_DE.UTF-8")) std::exit(20);
        if (std::strtod("1,5", nullptr) != 1.5) std::exit(21);  // the locale really reads commas
        ModelPtr model(glmReadOBJ(path.c_str()));
        const float* v = model->vertices;
        const float* t = model->uvs;
        if (v[3] != 1.5f || v[4] != -2.25f || v[5] != 0.3f || t[2] != 0.75f || t[3] != 1.0f) std::_Exit(10);
    });
    EXPECT_EQ(result.status, 0);
}

// Standard error and status of reading path in a child process.
ChildResult readInChild(const std::string& path)
{
    // No handler is installed here, so a failed read ends the process with status 1. It takes a
    // child for the test to survive that and to see both output streams.
    return runInChild([&] { glmReadOBJ(path.c_str()); });
}

// A model that fails to read, with what the failure prints.
struct FailureCase {
    const char* what;
    std::string content;
    // The two streams are kept apart because the messages are divided between them: unknown tokens
    // and materials that are not found go to standard output, the other failures to standard
    // error.
    std::string out, err;
};

// Writes each case's content to "m.obj" in dir and reads it in a child:
// status 1 and exactly the case's output.
template <size_t N>
void expectEachFails(const TempDir& dir, const FailureCase (&cases)[N])
{
    for (const FailureCase& c : cases) {
        // Each case overwrites the same file, so a caller can build its expected messages from one
        // path before any case is written. Libraries the caller put into dir beforehand stay there
        // for the cases.
        const std::string path = dir.write("m.obj", c.content);
        const ChildResult result = readInChild(path);
        EXPECT_TRUE(result.exited) << c.what;
        EXPECT_EQ(result.status, 1) << c.what;
        EXPECT_EQ(result.out, c.out) << c.what;
        EXPECT_EQ(result.err, c.err) << c.what;
    }
}

TEST(ObjReader, FailuresEndTheProcessWithTheirMessage)
{
    TempDir dir;
    // This must be the name expectEachFails writes to, as the expected messages quote the path.
    const std::string path = dir.path("m.obj");
    const FailureCase cases[] = {
        {"vp line", "v 0 0 0\nvp 1\n", "glmFirstPass(): Unknown token \"vp\".\n", ""},
        {"v glued to its number", "v1 2 3\n", "glmFirstPass(): Unknown token \"v1\".\n", ""},
        {"missing material file", "mtllib absent.mtl\n", "",
         "glmReadMTL() failed: can't open material file \"" + dir.path("absent.mtl") + "\".\n"},
        {"vertex index beyond the count", "v 0 0 0\nv 1 0 0\n\nf 1 2 3\n", "",
         "glmReadOBJ() failed: vertex index 3 out of range in data file \"" + path + "\", line 4.\n"},
        {"texture index without texture coordinates", "v 0 0 0\r\nf 1/1 1/1 1/1\r\n", "",
         "glmReadOBJ() failed: texture coordinate index 1 out of range in data file \"" + path + "\", line 2.\n"},
        {"normal index 0", "v 0 0 0\nvn 0 0 1\nf 1//1\n1//0 1//1\n", "",
         "glmReadOBJ() failed: normal index 0 out of range in data file \"" + path + "\", line 4.\n"},
    };
    expectEachFails(dir, cases);

    const ChildResult missing = readInChild(dir.path("absent.obj"));
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.out, "");
    EXPECT_EQ(missing.err, "glmReadOBJ() failed: can't open data file \"" + dir.path("absent.obj") + "\".\n");

    // A directory must give the same message as a file that is missing, rather than read as an
    // empty model.
    const ChildResult directory = readInChild(dir.path());
    EXPECT_EQ(directory.status, 1);
    EXPECT_EQ(directory.err, "glmReadOBJ() failed: can't open data file \"" + dir.path() + "\".\n");
}

// A face may name vertices that come after it, so its indices are judged
// by the whole file: the failures the rest of the file holds come first, and
// the material lookups before a bad face are made against the last library.
TEST(ObjReader, FacesAreJudgedByTheWholeFile)
{
    TempDir dir;
    dir.write("one.mtl", "newmtl a\n");
    dir.write("two.mtl", "newmtl b\nnewmtl c\n");
    // The face and usemtl stand before the vertices and libraries they need. Material c is in
    // two.mtl alone, the last library, where it has index 2 after "default" and "b". The second
    // corner also names a texture coordinate that the file does not have, while the first corner
    // names none, and the read must still succeed.
    ModelPtr model = readObj(dir, "g x\nusemtl c\nf 1 2/2 3\nmtllib one.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nmtllib two.mtl\n");
    ASSERT_NE(model, nullptr);
    expectSound(*model);
    ASSERT_EQ(model->ntris, 1u);
    EXPECT_EQ(model->tris[0].vi[0], 1u);
    EXPECT_EQ(model->tris[0].vi[1], 2u);
    EXPECT_EQ(model->tris[0].vi[2], 3u);
    EXPECT_EQ(glmLookupGroup(model.get(), " x")->material, 2u);

    const std::string path = dir.path("m.obj");
    const FailureCase cases[] = {
        {"an unknown token after a bad index", "v 0 0 0\nf 1 1 0\nvp 1\n", "glmFirstPass(): Unknown token \"vp\".\n", ""},
        {"a missing library after a bad index", "f 1 1 7\nmtllib absent.mtl\n", "",
         "glmReadMTL() failed: can't open material file \"" + dir.path("absent.mtl") + "\".\n"},
        {"the first of two bad indices", "usemtl c\nf 1 1 1\nusemtl z\nf 1 1 9\nf 1 1 0\nmtllib two.mtl\nv 0 0 0\nusemtl y\n",
         "glmFindMaterial():  can't find material \"z\".\n",
         "glmReadOBJ() failed: vertex index 9 out of range in data file \"" + path + "\", line 4.\n"},
        {"an index below 1 before one beyond the count", "v 0 0 0\nf 1 -2 1\nf 1 1 2\n", "",
         "glmReadOBJ() failed: vertex index -2 out of range in data file \"" + path + "\", line 2.\n"},
    };
    expectEachFails(dir, cases);
}

// The address space this process has mapped, in bytes.
size_t mappedBytes()
{
    const std::string status = readFile("/proc/self/status");
    const size_t at = status.find("VmSize:");
    // The field reads like "VmSize:   12345 kB". The 7 skips its name, stoul passes over the
    // blanks and stops at the unit, and 1024 turns the figure into bytes. The result is 0 if the
    // field is not there.
    return at == std::string::npos ? 0 : std::stoul(status.substr(at + 7)) * 1024;
}

TEST(ObjReader, AnAllocationThatFailsEndsTheProcessWithAMessage)
{
    // Six million vertices of two bytes each need 72 MB of vertex array;
    // the child may map only a little more than the file.
    std::string text;
    for (int i = 0; i < 6000000; i++) text += "v\n";
    TempDir dir;
    const std::string path = dir.write("big.obj", text);
    const ChildResult result = runInChild([&] {
        // The usage is measured inside the child, just before the limit is set, and the file's 12
        // MB are added to it. The remaining 24 << 20 bytes, about 25 MB, are far from the 72 MB
        // the vertices need, so an allocation must fail on the way.
        const rlim_t limit = mappedBytes() + text.size() + (24 << 20);
        const rlimit space = {limit, limit};
        // The limit applies to the child alone. Status 20 keeps a limit that could not be set
        // apart from the status 1 expected of the reader.
        if (setrlimit(RLIMIT_AS, &space) != 0) std::_Exit(20);
        glmReadOBJ(path.c_str());
    });
    EXPECT_TRUE(result.exited);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "glmReadOBJ(): out of memory\n");
}

TEST(ObjReader, ArraysGrowByLessWhereMemoryIsShort)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer maps more for itself than any limit here allows";
#endif
    // 1,398,200 vertices need 16.8 MB of vertex array; doubling the space
    // the array has when they outgrow it would take 33.6 MB, more than the
    // child may map.
    constexpr unsigned int kVertices = 1398200;
    std::string text;
    for (unsigned int i = 0; i < kVertices; i++) text += "v 1\n";
    TempDir dir;
    const std::string path = dir.write("big.obj", text);
    const ChildResult result = runInChild([&] {
        // The array's exact need is 1398201 * 12 = 16778412 bytes, and 8 << 20 more leaves about
        // 25.2 MB. The 5.6 MB of text and the 16.8 MB array fit within that together, but an array
        // of 33.6 MB does not, so the read succeeds only if the reader settles for less than
        // double.
        const rlim_t limit = mappedBytes() + (size_t{kVertices} + 1) * 3 * sizeof(float) + (8 << 20);
        const rlimit space = {limit, limit};
        if (setrlimit(RLIMIT_AS, &space) != 0) std::_Exit(20);
        GlmModel* model = glmReadOBJ(path.c_str());
        if (!model || model->nverts != kVertices) std::_Exit(21);
        for (unsigned int i = 1; i <= kVertices; i++) {
            // The contents are checked as well as the count, since growing must carry over what
            // was read before. Each line gives x alone, so y and z have to be 0. Status 22 tells
            // lost contents from the 21 of a failed read.
            if (model->vertices[3 * i] != 1.0f || model->vertices[3 * i + 1] != 0.0f || model->vertices[3 * i + 2] != 0.0f) std::_Exit(22);
        }
    });
    EXPECT_TRUE(result.exited);
    EXPECT_EQ(result.status, 0) << result.err;
}

// Records what the library reports when a handler is installed.
struct Report {
    int calls = 0;
    int status = 0;
    std::string message;
};

void record(int status, const char* message, void* user)
{
    // user is the pointer handed to glmSetErrorHandler, here the test's Report. The function
    // returns instead of ending the process, which makes glmReadOBJ hand back null to its caller.
    Report* report = static_cast<Report*>(user);
    report->calls++;
    report->status = status;
    // Stored as a string of its own, so the report does not depend on how long the library keeps
    // the message.
    report->message = message;
}

int openDescriptors()
{
    // The count includes ".", ".." and the descriptor opendir itself holds. These add the same
    // amount at each call, so the result is good for comparing two moments but not as an absolute
    // number.
    int count = 0;
    DIR* fds = opendir("/proc/self/fd");
    while (readdir(fds)) count++;
    closedir(fds);
    return count;
}

bool fileIsMapped(const std::string& path)
{
    // The kernel lists the path of a mapped file in this table, so finding the path means that
    // some part of the file is still mapped.
    return readFile("/proc/self/maps").find(path) != std::string::npos;
}

TEST(ObjReader, AHandlerThatReturnsGetsNullAndEverythingReleased)
{
    TempDir dir;
    dir.write("m.mtl", kTwoMaterials);
    struct Case { const char* what; std::string content; const char* message; };
    // By the time they fail, the first two cases have loaded a library, and all three have made a
    // group, so there is something to release. The messages are given by their beginnings, as the
    // rest may hold the path.
    const Case cases[] = {
        {"unknown token", "mtllib m.mtl\ng a\nv 0 0 0\nvx\n", "glmFirstPass(): Unknown token \"vx\".\n"},
        {"index out of range", "mtllib m.mtl\ng a\nv 0 0 0\nf 1 1 1\nf 1 1 2\n", "glmReadOBJ() failed: vertex index 2"},
        {"missing material file", "g a\nmtllib absent.mtl\n", "glmReadMTL() failed: can't open material file"},
    };
    for (const Case& c : cases) {
        const std::string path = dir.write("m.obj", c.content);
        // Counted before the read and again after it; a descriptor left open by the failed read
        // would make the second count larger.
        const int descriptors = openDescriptors();
        Report report;
        glmSetErrorHandler(record, &report);
        GlmModel* model = glmReadOBJ(path.c_str());
        // The handler holds a pointer to report, which ends with this turn of the loop, so it is
        // removed before anything else can go wrong.
        glmSetErrorHandler(nullptr, nullptr);
        EXPECT_EQ(model, nullptr) << c.what;
        EXPECT_EQ(report.calls, 1) << c.what;
        EXPECT_EQ(report.status, 1) << c.what;
        // rfind with position 0 can match at the very start alone, so this asks whether the
        // message begins with the expected text.
        EXPECT_EQ(report.message.rfind(c.message, 0), 0u) << c.what << ": " << report.message;
        EXPECT_EQ(openDescriptors(), descriptors) << c.what;
        EXPECT_FALSE(fileIsMapped(path)) << c.what;
    }

    // The library is left as it was: the next read works.
    ModelPtr model = readObj(dir, "mtllib m.mtl\nv 0 0 0\nf 1 1 1\n");
    ASSERT_NE(model, nullptr);
    // "default", red and blue: the three failed reads before it, two of which loaded the same
    // library, have left nothing behind that would change the count.
    EXPECT_EQ(model->nmtls, 3u);
    EXPECT_EQ(model->ntris, 1u);
    // The model is still in use here, so the reader must not keep its file mapped for as long as
    // the model lives.
    EXPECT_FALSE(fileIsMapped(dir.path("model.obj")));
}

TEST(ObjReader, AHandlerSeesAMissingFile)
{
    Report report;
    glmSetErrorHandler(record, &report);
    GlmModel* model = glmReadOBJ("no/such/file.obj");
    glmSetErrorHandler(nullptr, nullptr);
    EXPECT_EQ(model, nullptr);
    // The failure comes before there is any content to read. The handler must get the same text
    // that goes to standard error when no handler is set, with the path as the caller gave it.
    EXPECT_EQ(report.message, "glmReadOBJ() failed: can't open data file \"no/such/file.obj\".\n");
}

} // namespace
