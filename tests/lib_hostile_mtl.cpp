// Hostile and unusual MTL input: the counting and the filling pass agree, so
// no material is named beyond the table and every material has a name.
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "glm/glm.h"
#include "support/files.h"
#include "support/model_checks.h"

namespace {

using namespace std::string_literals;

// The OBJ text has one vertex, no face and no usemtl line, so what the tests find in the material
// table comes from mtl alone.
ReadOutcome readLibrary(const TempDir& dir, const std::string& mtl)
{
    return readObjText(dir, "mtllib m.mtl\nv 0 0 0\n", &mtl);
}

TEST(HostileMtl, PropertiesBeforeTheFirstNewmtlGoToTheDefaultMaterial)
{
    TempDir dir;
    ReadOutcome r = readLibrary(dir, "Kd 0.5 0.25 0.125\nNs 500\nnewmtl a\n");
    ASSERT_FALSE(r.failed) << r.message;
    expectSoundModel(r.model);
    ASSERT_EQ(r.model->nmtls, 2u);
    EXPECT_STREQ(r.model->mtls[0].name, "default");
    EXPECT_EQ(r.model->mtls[0].diffuse[0], 0.5f);
    EXPECT_EQ(r.model->mtls[0].diffuse[2], 0.125f);
    // Ns is divided by 1000 and multiplied by 128: 500 / 1000 * 128 = 64.
    EXPECT_EQ(r.model->mtls[0].shininess, 64.0f);
    // Material a starts from its own 0.8 and does not inherit the 0.5 that the lines before it
    // gave to the default material.
    EXPECT_EQ(r.model->mtls[1].diffuse[0], 0.8f);
}

std::vector<std::string> names(const GlmModel* model)
{
    std::vector<std::string> out;
    // Building a std::string from a null pointer is undefined, so a null name becomes "(null)" and
    // shows up as a failed comparison instead.
    for (unsigned int i = 0; i < model->nmtls; ++i) out.push_back(model->mtls[i].name ? model->mtls[i].name : "(null)");
    return out;
}

// A short property line before a newmtl line must not eat the keyword (a
// number scan that starts on "n" may take it for "nan"), and a newmtl glued
// to a property's numbers is either a material in both passes or in neither.
TEST(HostileMtl, NewmtlAfterPropertyNumbersIsCountedAsNamed)
{
    using Names = std::vector<std::string>;
    // An empty alternative means that only expected will do. Otherwise either whole list passes,
    // but no mixture of the two.
    struct Case { std::string text; Names expected, alternative; };
    const Case cases[] = {
        {"newmtl a\nKd 1 1\nnewmtl b\n", {"default", "a", "b"}, {}},
        {"newmtl a\nKa 1\nnewmtl b\n", {"default", "a", "b"}, {}},
        {"newmtl a\nKs\nnewmtl b\n", {"default", "a", "b"}, {}},
        {"newmtl a\nNs\nnewmtl b\n", {"default", "a", "b"}, {}},
        {"newmtl a\nNs\r\nnewmtl b\r\n", {"default", "a", "b"}, {}},
        {"Ns\nnewmtl b\nKd 1\nillum 2\nnewmtl c\n", {"default", "b", "c"}, {}},
        {"newmtl a\nKd 1 1 1 newmtl extra\n", {"default", "a"}, {"default", "a", "extra"}},
        {"Kd 1 1 1 1 1 newmtl x\nnewmtl y\n", {"default", "y"}, {"default", "x", "y"}},
        {"newmtl a\nKd 1 newmtl b\n", {"default", "a"}, {"default", "a", "b"}},
    };
    for (const Case& c : cases) {
        TempDir dir;
        ReadOutcome r = readLibrary(dir, c.text);
        ASSERT_FALSE(r.failed) << c.text << r.message;
        expectSoundModel(r.model);
        const Names got = names(r.model);
        if (c.alternative.empty()) EXPECT_EQ(got, c.expected) << c.text;
        else EXPECT_TRUE(got == c.expected || got == c.alternative) << c.text << " gave " << got.size() << " materials";
    }
}

TEST(HostileMtl, OddNamesAreKeptAndTheFirstMatchWins)
{
    const std::string longName(200, 'm');
    // Each text must give three materials: default, the odd one and a. In the first, a nameless
    // newmtl that took the next line's keyword as its name would leave only two.
    const std::string cases[] = {
        "newmtl\nnewmtl a\n",
        "newmtl \nnewmtl a\n",
        "newmtl a\nnewmtl a\n",
        "newmtl two words\nnewmtl a\n",
        "newmtl " + longName + "\nnewmtl a\n",
        "newmtl " + std::string(130, ' ') + "hidden\nnewmtl a\n",
    };
    for (const std::string& text : cases) {
        TempDir dir;
        ReadOutcome r = readLibrary(dir, text);
        ASSERT_FALSE(r.failed) << text << r.message;
        expectSoundModel(r.model);
        EXPECT_EQ(r.model->nmtls, 3u) << text;
        // rfind with position 0 is a prefix test. Only the text with two materials called a begins
        // this way, and there the search must stop at index 1; in the others a is the last entry,
        // index 2.
        EXPECT_EQ(glmFindMaterial(r.model, "a"), text.rfind("newmtl a\nnewmtl a", 0) == 0 ? 1u : 2u) << text;
    }
}

TEST(HostileMtl, OddShininessNeverFaults)
{
    struct Case { const char* text; float shininess; };
    // Values outside the usual range are scaled but not clamped: -5 / 1000 * 128 = -0.64, and
    // infinity stays infinite. "Ns x" holds no number, so the preset 65 / 1000 * 128 = 8.32
    // remains.
    const Case cases[] = {{"Ns -5", -0.64f}, {"Ns 1e999", INFINITY}, {"Ns nan", NAN}, {"Ns -nan", NAN}, {"Ns x", 65.0f / 1000 * 128}};
    for (const Case& c : cases) {
        TempDir dir;
        // The s suffix makes the first operand a std::string; two plain character pointers could
        // not be joined with +.
        ReadOutcome r = readLibrary(dir, "newmtl a\n"s + c.text + "\n");
        ASSERT_FALSE(r.failed) << r.message;
        const float s = r.model->mtls[1].shininess;
        // NaN is unequal even to itself, so an equality check would fail on the right result.
        if (std::isnan(c.shininess)) EXPECT_TRUE(std::isnan(s)) << c.text;
        else EXPECT_FLOAT_EQ(s, c.shininess) << c.text;
    }
}

TEST(HostileMtl, LineEndsAndUnknownStatementsChangeNothing)
{
    // Each variant below differs from this text only in line ends or in added statements, so its
    // materials must come out the same.
    const std::string reference = "newmtl a\nKd 1 0 0\nnewmtl b\nKs 0 1 0\n";
    const std::string cases[] = {
        "newmtl a\nKd 1 0 0\nnewmtl b\nKs 0 1 0",
        "newmtl a\r\nKd 1 0 0\r\nnewmtl b\r\nKs 0 1 0\r\n",
        "newmtl a\nKm 1\nKd 1 0 0\nTf 1 1 1\nnewmtl b\nmap_Kd .\\x.jpg\nKs 0 1 0\n",
        "newmtl a\nKd 1 0 0\nKe 1 1 1\nd 0.5\nTr 0.5\nillum 2\nnewmtl b\nKs 0 1 0\n",
    };
    TempDir refDir;
    ReadOutcome expected = readLibrary(refDir, reference);
    ASSERT_FALSE(expected.failed) << expected.message;
    for (const std::string& text : cases) {
        TempDir dir;
        ReadOutcome r = readLibrary(dir, text);
        ASSERT_FALSE(r.failed) << text << r.message;
        expectSoundModel(r.model);
        // The comparison starts at the first "newmtl" of each description, so what stands before
        // it plays no part. substr throws if a description holds no "newmtl" at all.
        EXPECT_EQ(describeModel(r.model).substr(describeModel(r.model).find("newmtl")),
                  describeModel(expected.model).substr(describeModel(expected.model).find("newmtl"))) << text;
    }
}

// Every token that begins with n is a newmtl, the MTL format's norm included:
// counted and named alike in both passes.
TEST(HostileMtl, NormIsReadAsANewMaterial)
{
    TempDir dir;
    ReadOutcome r = readLibrary(dir, "newmtl a\nnorm n.png\nKs 0 1 0\n");
    ASSERT_FALSE(r.failed) << r.message;
    expectSoundModel(r.model);
    EXPECT_EQ(names(r.model), (std::vector<std::string>{"default", "a", "n.png"}));
    // Ks follows the norm line, so it lands on entry 2, the material norm created, and not on a.
    EXPECT_EQ(r.model->mtls[2].specular[1], 1.0f);
}

} // namespace
