// The model renderer in a real GL context: what glmDraw sends, in which
// order, with which colours and materials, and what it warns about.
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <unistd.h>

#include <GL/gl.h>
#include <gtest/gtest.h>

#include "glm/glm.h"
#include "support/child.h"
#include "support/files.h"
#include "support/gl_window.h"
#include "support/hand_model.h"

namespace {

// Draws a small hand-made model through glmDraw and glmCompileList and reads back what reached GL:
// feedback primitives, texture coordinates, GL state, printed warnings and, for the wire list,
// pixels. The fixture's projection makes window coordinates equal model x and y, so a captured
// corner can be matched with its vertex. Lighting set up by two helpers turns normals or ambient
// materials into colours that feedback can report. The warnings are whole lines, because tests
// compare the complete output and join these strings in the order they are printed.
const char* const flatWarning =
    "glmDraw() warning: flat render mode requested with no facet normals defined.\n";
const char* const smoothWarning =
    "glmDraw() warning: smooth render mode requested with no normals defined.\n";
const char* const textureWarning =
    "glmDraw() warning: texture render mode requested with no texture coordinates defined.\n";
const char* const flatAndSmoothWarning =
    "glmDraw() warning: flat render mode requested and smooth render mode requested (using smooth).\n";
const char* const colorWarning =
    "glmDraw() warning: color render mode requested with no materials defined.\n";
const char* const materialWarning =
    "glmDraw() warning: material render mode requested with no materials defined.\n";
const char* const colorAndMaterialWarning =
    "glmDraw() warning: color and material render mode requested using only material mode.\n";

// Everything body writes to standard output, which stays in this process so
// that body can use the GL context.
std::string captureStdout(const std::function<void()>& body)
{
    TempDir dir;
    // Text still buffered from before must go out first, or it would land in the file and be taken
    // for body's output.
    std::fflush(stdout);
    const int saved = dup(STDOUT_FILENO);
    FILE* file = std::fopen(dir.path("out").c_str(), "w");
    dup2(fileno(file), STDOUT_FILENO);
    body();
    // Body's text may still sit in the stdio buffer. It has to be flushed while descriptor 1
    // points at the file, before the saved descriptor is put back.
    std::fflush(stdout);
    dup2(saved, STDOUT_FILENO);
    close(saved);
    std::fclose(file);
    return readFile(dir.path("out"));
}

// Chooses which optional arrays buildFixture attaches. The triangles keep their normal, texture
// and facet indices even when the arrays are left out, so a mode that is not dropped would follow
// indices into nothing.
struct Arrays { bool facets, normals, uvs, mtls; };
constexpr Arrays allArrays{true, true, true, true};
constexpr Arrays verticesOnly{false, false, false, false};

// Five vertices whose x and y are their window coordinates under the
// fixture's projection, and three triangles in three groups: "fin" (list
// head, triangles 2 and 0), "body" (triangle 1) and an empty "default".
GlmModel* buildFixture(Arrays arrays = allArrays)
{
    // A triangle row holds vertex, normal and texture indices and then its facet normal, all
    // counted from 1. The lists differ on purpose within a row: triangle 1 has vertices (2, 4, 3),
    // normals (2, 3, 4), texture coordinates (4, 5, 1) and facet normal 2, so a mix-up shows. A
    // group row holds its name, its material index and its triangles, these two counted from 0.
    GlmModel* model = buildModel(
        {100, 100, 0,  300, 120, 0,  200, 300, 0,  400, 350, 0,  50, 250, 0},
        {GlmTriangle{{1, 2, 3}, {1, 2, 3}, {1, 2, 3}, 1},
         GlmTriangle{{2, 4, 3}, {2, 3, 4}, {4, 5, 1}, 2},
         GlmTriangle{{1, 3, 5}, {4, 1, 2}, {2, 4, 5}, 3}},
        {{"fin", 2, {2, 0}}, {"body", 1, {1}}, {"default", 0, {}}});
    // The fourth normal is neither axis nor average, but still of unit length (0.36 + 0.64 = 1),
    // so under lightByNormal it shows as exactly (0.6, 0.8, 0).
    if (arrays.normals) model->normals = oneBased({1, 0, 0,  0, 1, 0,  0, 0, 1,  0.6f, 0.8f, 0}, 3, &model->nnorms);
    if (arrays.uvs) model->uvs = oneBased({0.1f, 0.2f,  0.3f, 0.4f,  0.5f, 0.6f,  0.7f, 0.8f,  0.9f, 0.15f}, 2, &model->nuvs);
    if (arrays.facets) model->facetnorms = oneBased({0, 0, 1,  1, 0, 0,  0, 1, 0}, 3, &model->nfacets);
    // Group "fin" uses material 2, whose diffuse alpha is 0.5; the other two have 1. That tells
    // material mode, which passes this alpha on, from color mode, which draws with alpha 1.
    if (arrays.mtls)
        addMaterials(model, {
            HandMaterial{"default", {0.8f, 0.7f, 0.9f, 1}, {0.2f, 0.3f, 0.1f, 1}, {0.05f, 0.1f, 0.15f, 1}, 65},
            HandMaterial{"skin", {0.1f, 0.2f, 0.3f, 1}, {0.15f, 0.25f, 0.35f, 1}, {0.4f, 0.5f, 0.6f, 1}, 10},
            HandMaterial{"fin", {0.7f, 0.6f, 0.5f, 0.5f}, {0.45f, 0.55f, 0.65f, 1}, {0.9f, 0.8f, 0.7f, 1}, 20},
        });
    return model;
}

struct Point { float x, y; };
// Slot 0 is filler, so the model's indices, which count from 1, can be used here unchanged.
const Point fixtureVertex[6] = {{0, 0}, {100, 100}, {300, 120}, {200, 300}, {400, 350}, {50, 250}};
// The corners in drawing order: "fin" (triangles 2, 0), then "body" (triangle 1).
const unsigned int drawnCorners[3][3] = {{1, 3, 5}, {1, 2, 3}, {2, 4, 3}};

// Every test draws into window coordinates equal to model x and y, with
// lighting and colour state restored afterwards.
class Renderer : public GlTest {
protected:
    void SetUp() override
    {
        GlTest::SetUp();
        // A fatal failure in the base SetUp only returns from that function, so it has to be asked
        // for here before any GL call is made.
        if (HasFatalFailure()) return;
        // Tests switch lighting, colour material, lights and the current colour freely; the
        // matching pop in TearDown brings them back.
        glPushAttrib(GL_ALL_ATTRIB_BITS);
        glViewport(0, 0, 1200, 800);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        // The volume is as wide and high as the viewport in pixels, so with an identity modelview
        // one unit is one pixel: vertex 2 at (300, 120) is reported at window (300, 120).
        glOrtho(0, 1200, 0, 800, -1, 1);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        model = buildFixture();
    }
    void TearDown() override
    {
        if (model) glmReleaseModel(model);
        glPopAttrib();
    }

    // Lights that turn a unit normal (x, y, z) into the colour (x, y, z).
    static void lightByNormal()
    {
        const GLfloat black[4] = {0, 0, 0, 1}, white[4] = {1, 1, 1, 1};
        // A fourth component of 0 makes the light directional. Light 0 shines red from +x, light 1
        // green from +y and light 2 blue from +z, so each channel gets the matching component of
        // the normal, cut off at 0. Positions pass through the current modelview matrix, so this
        // must run while that is the identity.
        const GLfloat directions[3][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};
        const GLfloat colours[3][4] = {{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}};
        glEnable(GL_LIGHTING);
        glLightModelfv(GL_LIGHT_MODEL_AMBIENT, black);
        for (int i = 0; i < 3; ++i) {
            glEnable(GL_LIGHT0 + i);
            glLightfv(GL_LIGHT0 + i, GL_POSITION, directions[i]);
            glLightfv(GL_LIGHT0 + i, GL_DIFFUSE, colours[i]);
            glLightfv(GL_LIGHT0 + i, GL_AMBIENT, black);
            // Light 0 starts with a white specular colour, unlike the others. Black here, together
            // with the black ambient terms, leaves the diffuse share alone in the result.
            glLightfv(GL_LIGHT0 + i, GL_SPECULAR, black);
        }
        glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, black);
        glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, white);
        glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, black);
    }

    // Lighting without lights, so each vertex shows its material's ambient colour.
    static void lightByAmbient()
    {
        const GLfloat white[4] = {1, 1, 1, 1};
        glEnable(GL_LIGHTING);
        // White ambient light times the material's ambient colour gives that colour unchanged.
        // With lighting on, alpha comes from the material's diffuse colour, which is why
        // expectColour takes alpha apart from rgb.
        glLightModelfv(GL_LIGHT_MODEL_AMBIENT, white);
        // A lit light 0 would add its diffuse share and hide the plain ambient colour.
        glDisable(GL_LIGHT0);
    }

    std::vector<FeedbackPrimitive> draw(unsigned int mode)
    {
        return captureFeedback([&] { glmDraw(model, mode); });
    }

    GlmModel* model = nullptr;
};

void expectColour(const FeedbackVertex& v, const float* rgb, float alpha, const std::string& where)
{
    EXPECT_NEAR(v.r, rgb[0], 1e-3) << where;
    EXPECT_NEAR(v.g, rgb[1], 1e-3) << where;
    EXPECT_NEAR(v.b, rgb[2], 1e-3) << where;
    EXPECT_NEAR(v.a, alpha, 1e-3) << where;
}

// Filled triangles, checked corner by corner against drawnCorners.
void expectFilledTriangles(const std::vector<FeedbackPrimitive>& primitives)
{
    ASSERT_EQ(primitives.size(), 3u);
    for (int t = 0; t < 3; ++t) {
        ASSERT_EQ(primitives[t].token, static_cast<GLenum>(GL_POLYGON_TOKEN));
        ASSERT_EQ(primitives[t].vertices.size(), 3u);
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(primitives[t].vertices[k].x, fixtureVertex[drawnCorners[t][k]].x, 1e-3) << t << "," << k;
            EXPECT_NEAR(primitives[t].vertices[k].y, fixtureVertex[drawnCorners[t][k]].y, 1e-3) << t << "," << k;
        }
    }
}

TEST_F(Renderer, WireAloneDrawsOneClosedLoopPerTriangleInGroupOrder)
{
    GlmModel* bare = buildFixture(verticesOnly);
    // Both starting states are tried, because wire drawing must leave the switch as it finds it,
    // whether on or off.
    for (bool colourMaterial : {false, true}) {
        if (colourMaterial) glEnable(GL_COLOR_MATERIAL);
        else glDisable(GL_COLOR_MATERIAL);
        glColor3f(0.25f, 0.5f, 0.75f);
        std::vector<FeedbackPrimitive> primitives;
        const std::string out = captureStdout([&] { primitives = captureFeedback([&] { glmDraw(bare, DRAW_WIRE); }); });
        EXPECT_EQ(out, "");
        EXPECT_EQ(glIsEnabled(GL_COLOR_MATERIAL), colourMaterial ? GL_TRUE : GL_FALSE);

        // Each loop shows as its three edges: a-b, b-c, c-a.
        ASSERT_EQ(primitives.size(), 9u);
        for (int t = 0; t < 3; ++t) {
            for (int edge = 0; edge < 3; ++edge) {
                // Three edges per loop follow one another. For t = 1 and edge = 2 this is
                // primitive 5, which runs from vertex 3 at (200, 300) back to vertex 1 at (100,
                // 100), since (2 + 1) % 3 is 0.
                const FeedbackPrimitive& line = primitives[3 * t + edge];
                // Feedback marks a segment where the line stipple restarts with the reset token,
                // so the first edge of a loop may carry a different token from the rest.
                EXPECT_TRUE(line.token == GL_LINE_TOKEN || line.token == GL_LINE_RESET_TOKEN) << line.token;
                const Point& from = fixtureVertex[drawnCorners[t][edge]];
                const Point& to = fixtureVertex[drawnCorners[t][(edge + 1) % 3]];
                EXPECT_NEAR(line.vertices[0].x, from.x, 1e-3) << t << "," << edge;
                EXPECT_NEAR(line.vertices[0].y, from.y, 1e-3) << t << "," << edge;
                EXPECT_NEAR(line.vertices[1].x, to.x, 1e-3) << t << "," << edge;
                EXPECT_NEAR(line.vertices[1].y, to.y, 1e-3) << t << "," << edge;
                const float current[3] = {0.25f, 0.5f, 0.75f};
                expectColour(line.vertices[0], current, 1, "current colour");
            }
        }
    }
    glmReleaseModel(bare);
}

TEST_F(Renderer, FilledModesSendOneTrianglePerEntryInGroupOrder)
{
    // The modes 0 and 64 | 128 name none of the drawing flags, and must still give plain filled
    // triangles.
    for (unsigned int mode : {0u, DRAW_FLAT, DRAW_SMOOTH | DRAW_TEXTURE, DRAW_MATERIAL, 64u | 128u}) {
        SCOPED_TRACE(mode);
        expectFilledTriangles(draw(mode));
    }
    // Wire with every other flag still draws loops only.
    const auto wire = draw(DRAW_WIRE | DRAW_SMOOTH | DRAW_TEXTURE | DRAW_MATERIAL);
    ASSERT_EQ(wire.size(), 9u);
    for (const auto& p : wire) EXPECT_NE(p.token, static_cast<GLenum>(GL_POLYGON_TOKEN));
}

TEST_F(Renderer, SmoothSendsEachCornersNormalBeforeItsVertex)
{
    // A corner's colour now is the normal that was current when its vertex was sent. The first
    // corner drawn, in triangle 2, has normal 4 and must show (0.6, 0.8, 0); sent after the
    // vertex, that normal would turn up one corner late.
    lightByNormal();
    const auto primitives = draw(DRAW_SMOOTH);
    expectFilledTriangles(primitives);
    // Triangles 2, 0, 1 have normal indices (4, 1, 2), (1, 2, 3), (2, 3, 4).
    const float normals[5][3] = {{}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0.6f, 0.8f, 0}};
    const unsigned int corners[3][3] = {{4, 1, 2}, {1, 2, 3}, {2, 3, 4}};
    for (int t = 0; t < 3; ++t)
        for (int k = 0; k < 3; ++k)
            expectColour(primitives[t].vertices[k], normals[corners[t][k]], 1, "triangle " + std::to_string(t));
}

TEST_F(Renderer, FlatSendsTheFacetNormalBeforeTheFirstCorner)
{
    // A normal stays current until the next one, so a single facet normal colours all three
    // corners. Triangle 2 is drawn first with facet normal 3, (0, 1, 0), and must be green
    // throughout.
    lightByNormal();
    // Triangles 2, 0, 1 have facet normals 3, 1, 2.
    const float facets[3][3] = {{0, 1, 0}, {0, 0, 1}, {1, 0, 0}};
    // The last normal before the drawing must not leak into the first corner.
    glNormal3f(0.6f, 0.8f, 0);
    const auto primitives = draw(DRAW_FLAT);
    expectFilledTriangles(primitives);
    for (int t = 0; t < 3; ++t)
        for (int k = 0; k < 3; ++k)
            expectColour(primitives[t].vertices[k], facets[t], 1, "triangle " + std::to_string(t));

    // Smooth wins over flat when both can be served.
    std::vector<FeedbackPrimitive> both;
    const std::string out = captureStdout([&] { both = draw(DRAW_FLAT | DRAW_SMOOTH); });
    EXPECT_EQ(out, flatAndSmoothWarning);
    // Triangle 2 comes first. Its first corner has vertex normal 4, (0.6, 0.8, 0), where the facet
    // normal would have given (0, 1, 0), so this one colour shows which of the two was used.
    const float firstCorner[3] = {0.6f, 0.8f, 0};
    expectColour(both[0].vertices[0], firstCorner, 1, "vertex normal of the first corner");
}

// Texture coordinates as feedback reports them, per polygon corner.
std::vector<Point> feedbackTexCoords(const std::function<void()>& draw)
{
    std::vector<GLfloat> buffer(4096);
    // The buffer has to be handed over before feedback mode is entered; GL refuses it afterwards.
    // Three triangles need 3 * (2 + 3 * 11) = 105 values, far below the 4096 provided.
    glFeedbackBuffer(static_cast<GLsizei>(buffer.size()), GL_3D_COLOR_TEXTURE, buffer.data());
    glRenderMode(GL_FEEDBACK);
    draw();
    // Leaving feedback mode returns the number of values written, or a negative number if the
    // buffer overflowed. In that case the loop below does not run and the caller's size check
    // fails.
    const GLint used = glRenderMode(GL_RENDER);
    std::vector<Point> coords;
    for (GLint i = 0; i < used;) {
        EXPECT_EQ(buffer[i], GL_POLYGON_TOKEN);
        const int n = static_cast<int>(buffer[i + 1]);
        i += 2;
        // A vertex takes 11 values: x, y, z, then r, g, b, a, then four texture coordinates. The
        // first two of these stand at offsets 7 and 8.
        for (int k = 0; k < n; ++k, i += 11) coords.push_back({buffer[i + 7], buffer[i + 8]});
    }
    return coords;
}

TEST_F(Renderer, TextureSendsEachCornersCoordinateBeforeItsVertex)
{
    const auto coords = feedbackTexCoords([&] { glmDraw(model, DRAW_TEXTURE | DRAW_SMOOTH); });
    // Triangles 2, 0, 1 have texture indices (2, 4, 5), (1, 2, 3), (4, 5, 1).
    const Point uvs[6] = {{}, {0.1f, 0.2f}, {0.3f, 0.4f}, {0.5f, 0.6f}, {0.7f, 0.8f}, {0.9f, 0.15f}};
    // Nine corners in drawing order, three to a triangle. Entry 3 is the first corner of triangle
    // 0, with texture index 1, so (0.1, 0.2) is expected there.
    const unsigned int corners[9] = {2, 4, 5, 1, 2, 3, 4, 5, 1};
    ASSERT_EQ(coords.size(), 9u);
    for (int c = 0; c < 9; ++c) {
        EXPECT_NEAR(coords[c].x, uvs[corners[c]].x, 1e-5) << c;
        EXPECT_NEAR(coords[c].y, uvs[corners[c]].y, 1e-5) << c;
    }
}

TEST_F(Renderer, ColorGivesEachGroupItsDiffuseAndEnablesColourMaterial)
{
    // Switched off first, so that finding it on afterwards can only be the work of glmDraw.
    glDisable(GL_COLOR_MATERIAL);
    const auto primitives = draw(DRAW_COLOR);
    EXPECT_TRUE(glIsEnabled(GL_COLOR_MATERIAL));
    expectFilledTriangles(primitives);
    // "fin" (material 2) draws the first two triangles, "body" (material 1) the third;
    // only red, green and blue are taken, so alpha is 1.
    for (int t = 0; t < 3; ++t)
        for (const auto& v : primitives[t].vertices)
            expectColour(v, model->mtls[t < 2 ? 2 : 1].diffuse, 1, "triangle " + std::to_string(t));
    // The empty "default" group still sets its colour last.
    GLfloat current[4];
    glGetFloatv(GL_CURRENT_COLOR, current);
    EXPECT_FLOAT_EQ(current[0], 0.8f);
    EXPECT_FLOAT_EQ(current[1], 0.7f);
    EXPECT_FLOAT_EQ(current[2], 0.9f);
}

TEST_F(Renderer, MaterialAppliesEachGroupsMaterialToBothFaces)
{
    for (unsigned int mode : {DRAW_MATERIAL, DRAW_MATERIAL | DRAW_COLOR}) {
        SCOPED_TRACE(mode);
        // Switched on first, because material mode has to turn it off: left on, the current colour
        // would keep overriding material colours set by glMaterial.
        glEnable(GL_COLOR_MATERIAL);
        lightByAmbient();
        std::vector<FeedbackPrimitive> primitives;
        const std::string out = captureStdout([&] { primitives = draw(mode); });
        EXPECT_EQ(out, mode & DRAW_COLOR ? colorAndMaterialWarning : "");
        EXPECT_FALSE(glIsEnabled(GL_COLOR_MATERIAL));
        expectFilledTriangles(primitives);
        for (int t = 0; t < 3; ++t) {
            const GlmMaterial& m = model->mtls[t < 2 ? 2 : 1];
            // The colour expected is the ambient one, but the alpha is the diffuse one: 0.5 for
            // the two triangles of "fin" and 1 for that of "body".
            for (const auto& v : primitives[t].vertices) expectColour(v, m.ambient, m.diffuse[3], "triangle " + std::to_string(t));
        }

        // The empty "default" group, last in the list, leaves its material behind.
        const GlmMaterial& last = model->mtls[0];
        // glGetMaterialfv answers for one face at a time and does not take GL_FRONT_AND_BACK, so
        // the two are asked in turn.
        for (GLenum face : {GL_FRONT, GL_BACK}) {
            GLfloat value[4];
            glGetMaterialfv(face, GL_AMBIENT, value);
            for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(value[i], last.ambient[i]);
            glGetMaterialfv(face, GL_DIFFUSE, value);
            for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(value[i], last.diffuse[i]);
            glGetMaterialfv(face, GL_SPECULAR, value);
            for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(value[i], last.specular[i]);
            glGetMaterialfv(face, GL_SHININESS, value);
            EXPECT_FLOAT_EQ(value[0], last.shininess);
        }
        glDisable(GL_LIGHTING);
    }
}

TEST_F(Renderer, ALibraryReadAgainGivesEachGroupTheColourOfItsNameOrTheDefault)
{
    TempDir dir;
    struct Case {
        const char* library;
        const char* text;
        float fin[3], body[3];  // the diffuse colours drawn
        std::string out;
    };
    // The fixture's groups hold index 2 for "fin" and 1 for "body". The first library is too short
    // to keep both materials, so "body" loses "skin" and falls back to the 0.8 grey. The second
    // puts "skin" before "fin" among other names. Either way the groups have to be matched again
    // by material name.
    const Case cases[] = {
        {"smaller, without \"skin\"", "newmtl fin\nKd 0.1 0.9 0.3\n", {0.1f, 0.9f, 0.3f}, {0.8f, 0.8f, 0.8f},
         "glmFindMaterial():  can't find material \"skin\".\n"},
        {"larger and reordered", "newmtl other\nKd 1 1 0\nnewmtl skin\nKd 0.2 0.4 0.6\nnewmtl fin\nKd 0.7 0.5 0.3\nnewmtl more\n",
         {0.7f, 0.5f, 0.3f}, {0.2f, 0.4f, 0.6f}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.library);
        glmReleaseModel(model);
        model = buildFixture();  // its table: "default", "skin", "fin"
        // The path is heap memory that belongs to the model, so the old one is freed and the new
        // one comes from strdup. It points into the test's directory, because the library is
        // looked for beside the model.
        std::free(model->path);
        model->path = strdup(dir.path("hand.obj").c_str());
        dir.write("new.mtl", c.text);
        EXPECT_EQ(captureStdout([&] { glmReadMTL(model, "new.mtl"); }), c.out);
        // Checked before drawing, since drawing uses this index to pick from the new, perhaps
        // shorter, table.
        for (const GlmGroup* group = model->grps; group; group = group->next) ASSERT_LT(group->material, model->nmtls);
        std::vector<FeedbackPrimitive> primitives;
        // The message about a missing name belongs to reading the library; drawing afterwards must
        // print nothing.
        EXPECT_EQ(captureStdout([&] { primitives = draw(DRAW_COLOR); }), "");
        expectFilledTriangles(primitives);
        for (int t = 0; t < 3; ++t)  // "fin" draws the first two triangles, "body" the third
            for (const auto& v : primitives[t].vertices)
                expectColour(v, t < 2 ? c.fin : c.body, 1, "triangle " + std::to_string(t));
        // These libraries set no ambient colours, so this pass checks only the corners and the
        // silence, not the colours.
        lightByAmbient();
        EXPECT_EQ(captureStdout([&] { primitives = draw(DRAW_MATERIAL); }), "");
        expectFilledTriangles(primitives);
        glDisable(GL_LIGHTING);
    }
}

TEST_F(Renderer, ModesTheModelCannotServeWarnOnEveryCallAndAreDropped)
{
    // The last field says whether material mode survives, not whether GL_COLOR_MATERIAL ends up
    // on: where it is true, the switch is expected to be off after drawing.
    struct Case { Arrays arrays; unsigned int mode; std::string warnings; bool colourMaterial; };
    const Arrays facetsOnly{true, false, false, false};
    // Missing arrays are dealt with before conflicts. With facet normals only, flat and smooth
    // together give just the smooth warning, because smooth is dropped and no conflict is left;
    // with all arrays they give the "using smooth" line. Mode 63 includes the wire flag, so it
    // warns like the others but draws edges.
    const Case cases[] = {
        {verticesOnly, DRAW_FLAT, flatWarning, false},
        {verticesOnly, DRAW_SMOOTH, smoothWarning, false},
        {verticesOnly, DRAW_TEXTURE, textureWarning, false},
        {verticesOnly, DRAW_COLOR, colorWarning, false},
        {verticesOnly, DRAW_MATERIAL, materialWarning, false},
        {allArrays, DRAW_FLAT | DRAW_SMOOTH, flatAndSmoothWarning, false},
        {facetsOnly, DRAW_FLAT | DRAW_SMOOTH, smoothWarning, false},
        {verticesOnly, DRAW_FLAT | DRAW_SMOOTH, std::string(flatWarning) + smoothWarning, false},
        {verticesOnly, DRAW_COLOR | DRAW_MATERIAL, std::string(colorWarning) + materialWarning, false},
        {allArrays, DRAW_COLOR | DRAW_MATERIAL, colorAndMaterialWarning, true},
        {verticesOnly, 63, std::string(flatWarning) + smoothWarning + textureWarning + colorWarning + materialWarning, false},
        {allArrays, 63, std::string(flatAndSmoothWarning) + colorAndMaterialWarning, true},
        {verticesOnly, 0, "", false},
        {verticesOnly, DRAW_WIRE | 64u, "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        GlmModel* m = buildFixture(c.arrays);
        // Set again for each case, so an earlier case that turned it off cannot decide the result
        // of this one.
        glEnable(GL_COLOR_MATERIAL);
        std::vector<FeedbackPrimitive> first, second;
        const std::string out = captureStdout([&] {
            first = captureFeedback([&] { glmDraw(m, c.mode); });
            second = captureFeedback([&] { glmDraw(m, c.mode); });
        });
        // Two draws must give the text twice, which a renderer that warned only once would fail.
        EXPECT_EQ(out, c.warnings + c.warnings);
        // Colour material is switched only by a mode that survives as material.
        EXPECT_EQ(glIsEnabled(GL_COLOR_MATERIAL), c.colourMaterial ? GL_FALSE : GL_TRUE);
        // The drawing goes on without the dropped flags.
        EXPECT_EQ(first.size(), c.mode & DRAW_WIRE ? 9u : 3u);
        EXPECT_EQ(second.size(), first.size());
        glmReleaseModel(m);
    }
}

TEST_F(Renderer, ACompiledListReplaysTheDrawingSilently)
{
    GlmModel* bare = buildFixture(verticesOnly);
    const unsigned int mode = DRAW_TEXTURE | DRAW_SMOOTH;
    std::vector<FeedbackPrimitive> whileCompiling;
    GLuint list = 0;
    const std::string compileOut = captureStdout([&] {
        // Compiling runs glmDraw on the program's side, so its warnings are printed now, while the
        // GL calls go into the list and feedback sees nothing.
        whileCompiling = captureFeedback([&] { list = glmCompileList(bare, mode); });
    });
    EXPECT_EQ(compileOut, std::string(smoothWarning) + textureWarning);
    EXPECT_TRUE(whileCompiling.empty()) << "compiling must not draw";
    ASSERT_NE(list, 0u);
    EXPECT_TRUE(glIsList(list));

    // The bare model can serve neither smooth nor texture, so the list should hold what mode 0
    // draws directly.
    const auto direct = captureFeedback([&] { glmDraw(bare, 0); });
    std::vector<FeedbackPrimitive> replayed;
    const std::string replayOut = captureStdout([&] { replayed = captureFeedback([&] { glCallList(list); }); });
    EXPECT_EQ(replayOut, "");
    ASSERT_EQ(replayed.size(), direct.size());
    for (size_t i = 0; i < direct.size(); ++i) {
        ASSERT_EQ(replayed[i].vertices.size(), direct[i].vertices.size()) << i;
        for (size_t k = 0; k < direct[i].vertices.size(); ++k) {
            EXPECT_EQ(replayed[i].vertices[k].x, direct[i].vertices[k].x) << i;
            EXPECT_EQ(replayed[i].vertices[k].y, direct[i].vertices[k].y) << i;
        }
    }

    // The colour-material switch is recorded too; a second list gets its own id.
    const GLuint coloured = glmCompileList(model, DRAW_COLOR);
    EXPECT_NE(coloured, list);
    EXPECT_TRUE(glIsList(coloured));
    // Turned off again after compiling, so that only a switch recorded in the list can turn it on.
    glDisable(GL_COLOR_MATERIAL);
    glCallList(coloured);
    EXPECT_TRUE(glIsEnabled(GL_COLOR_MATERIAL));
    glDeleteLists(list, 1);
    glDeleteLists(coloured, 1);
    glmReleaseModel(bare);
}

// This Mesa cannot replay line loops from a list in feedback mode, so the
// wire list is compared with the direct drawing pixel by pixel.
TEST_F(Renderer, AWireListDrawsTheSamePixels)
{
    auto render = [](const std::function<void()>& draw) {
        glDrawBuffer(GL_BACK);
        glReadBuffer(GL_BACK);
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT);
        glColor3f(1, 1, 1);
        draw();
        std::vector<unsigned char> pixels(500 * 400);
        // The area of 500 by 400 holds the whole model, whose largest x is 400 and largest y 350.
        // A row of 500 one-byte pixels is a multiple of 4, so the default pack alignment adds no
        // padding and the vector's size is exact.
        glReadPixels(0, 0, 500, 400, GL_RED, GL_UNSIGNED_BYTE, pixels.data());
        return pixels;
    };
    const GLuint list = glmCompileList(model, DRAW_WIRE);
    const auto direct = render([&] { glmDraw(model, DRAW_WIRE); });
    const auto replayed = render([&] { glCallList(list); });
    // Without this count two empty pictures would pass as equal.
    EXPECT_GT(std::count(direct.begin(), direct.end(), 255), 500);
    EXPECT_TRUE(direct == replayed);
    glDeleteLists(list, 1);
}

// With no list to give (here: asked between glBegin and glEnd) nothing may
// be drawn in place of the list.
TEST_F(Renderer, NoListIdMeansNothingIsDrawn)
{
    // Starts at 1, so the 0 checked below has to come from glmCompileList.
    GLuint list = 1;
    const auto primitives = captureFeedback([&] {
        glBegin(GL_POINTS);
        list = glmCompileList(model, DRAW_WIRE);
        glEnd();
    });
    EXPECT_EQ(list, 0u);
    EXPECT_TRUE(primitives.empty());
    // The refused calls leave an error flag set, and GL may hold several. They are read until none
    // is left, so that a later check does not meet them.
    while (glGetError() != GL_NO_ERROR) {}
}

TEST(RendererAssertions, NullModelOrVerticesNameTheCondition)
{
    // A failed assertion aborts the process, so the call is made in a child and the parent looks
    // at the signal and the message.
    const ChildResult noModel = runInChild([] { glmDraw(nullptr, DRAW_WIRE); });
    EXPECT_EQ(noModel.signal, SIGABRT);
    // The quotes are part of the text looked for, so a failed check on model->vertices would not
    // match.
    EXPECT_NE(noModel.err.find("`model'"), std::string::npos) << noModel.err;

    const ChildResult noVertices = runInChild([] {
        // Empty braces set the pointers to null, so the check on the model itself passes and the
        // one on its vertices fails.
        GlmModel model{};
        glmDraw(&model, DRAW_WIRE);
    });
    EXPECT_EQ(noVertices.signal, SIGABRT);
    EXPECT_NE(noVertices.err.find("model->vertices"), std::string::npos) << noVertices.err;
}

} // namespace
