// The model record: groups, materials and release.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "glm/glm.h"
#include "support/child.h"
#include "support/models.h"

namespace {

// A bare model, as a caller that builds one by hand would make it.
GlmModel* newModel()
{
    // Zeroed memory means null pointers and zero counts, which the tests rely on as "nothing
    // present".
    return static_cast<GlmModel*>(std::calloc(1, sizeof(GlmModel)));
}

char* copyOf(const char* text)
{
    // strlen leaves out the terminator, so "red" needs 3 + 1 bytes. The copy is a heap block the
    // model can own and free, which a string literal is not.
    char* copy = static_cast<char*>(std::malloc(std::strlen(text) + 1));
    std::strcpy(copy, text);
    return copy;
}

// A model with materials named names, in order.
ModelPtr modelWithMaterials(const std::vector<const char*>& names)
{
    ModelPtr model(newModel());
    // The count must match the array below. For an empty list it is 0 and the loop stores nothing.
    model->nmtls = static_cast<unsigned int>(names.size());
    model->mtls = static_cast<GlmMaterial*>(std::calloc(names.size(), sizeof(GlmMaterial)));
    for (size_t i = 0; i < names.size(); i++) model->mtls[i].name = copyOf(names[i]);
    return model;
}

TEST(ScalarHelpers, AbsValueAndLargest)
{
    EXPECT_EQ(glmAbsValue(-2.5f), 2.5f);
    EXPECT_EQ(glmAbsValue(3), 3);
    // Both orders are tried, so a helper that returned a fixed argument would fail one of them.
    EXPECT_EQ(glmLargest(1, 2), 2);
    EXPECT_EQ(glmLargest(2, 1), 2);
}

TEST(Groups, ObtainingANameTwiceGivesOneGroup)
{
    ModelPtr model(newModel());
    GlmGroup* first = glmObtainGroup(model.get(), "wing");
    // An assertion that stops the test, since first is dereferenced below.
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(glmObtainGroup(model.get(), "wing"), first);
    EXPECT_EQ(model->ngrps, 1u);
    EXPECT_STREQ(first->name, "wing");
    EXPECT_EQ(first->ntris, 0u);
    EXPECT_EQ(first->tris, nullptr);
    EXPECT_EQ(first->material, 0u);
}

TEST(Groups, NewGroupsGoToTheHeadOfTheList)
{
    ModelPtr model(newModel());
    for (const char* name : {"first", "second", "third"}) glmObtainGroup(model.get(), name);
    // The names are in list order from the head, the reverse of the order of creation.
    EXPECT_EQ(groupNames(*model), (std::vector<std::string>{"third", "second", "first"}));
    EXPECT_EQ(model->ngrps, 3u);
}

TEST(Groups, NamesCompareByExactBytes)
{
    ModelPtr model(newModel());
    // The names differ only in case or in one leading or trailing blank, so trimming or folding
    // would merge some of them.
    const char* names[] = {"body", "Body", " body", "body "};
    for (const char* name : names) glmObtainGroup(model.get(), name);
    EXPECT_EQ(model->ngrps, 4u);
    // The lookups start once all four groups exist, so each must pick its own from among near
    // matches.
    for (const char* name : names) {
        const GlmGroup* group = glmLookupGroup(model.get(), name);
        ASSERT_NE(group, nullptr) << name;
        EXPECT_STREQ(group->name, name);
    }
    // A shorter and a longer name than "body" rule out a comparison by prefix.
    EXPECT_EQ(glmLookupGroup(model.get(), "bod"), nullptr);
    EXPECT_EQ(glmLookupGroup(model.get(), "body  "), nullptr);
}

TEST(Groups, ObtainKeepsItsOwnCopyOfTheName)
{
    ModelPtr model(newModel());
    // An array and not a pointer to a literal, because the test writes to it.
    char name[] = "fin";
    GlmGroup* group = glmObtainGroup(model.get(), name);
    name[0] = 'b';
    EXPECT_STREQ(group->name, "fin");
    // Compares addresses, not text: the group may not point into the caller's buffer.
    EXPECT_NE(group->name, name);
}

TEST(Materials, FindReturnsTheFirstMatch)
{
    // "red" stands at 1 and 3, and the expected index is 1.
    ModelPtr model = modelWithMaterials({"default", "red", "blue", "red"});
    struct Case { const char* name; unsigned int index; };
    for (const Case& c : {Case{"default", 0}, Case{"red", 1}, Case{"blue", 2}}) {
        // The index travels as the exit status, which carries only 0 to 255, ample for four
        // materials. std::exit flushes stdout, so a stray warning would reach result.out.
        const ChildResult result = runInChild([&] { std::exit(static_cast<int>(glmFindMaterial(model.get(), c.name))); });
        EXPECT_EQ(result.status, static_cast<int>(c.index)) << c.name;
        EXPECT_EQ(result.out, "") << c.name;
    }
}

TEST(Materials, AMissingNameWarnsOncePerCallAndGivesTheDefault)
{
    struct Case { const char* what; std::vector<const char*> materials; const char* name; };
    // In the last case the result 0 names no element at all, so index 0 is usable only when the
    // model has materials.
    const Case cases[] = {
        {"unknown name", {"default", "red"}, "Red"},
        {"empty name", {"default", "red"}, ""},
        {"no materials at all", {}, "default"},
    };
    for (const Case& c : cases) {
        ModelPtr model = modelWithMaterials(c.materials);
        const ChildResult result = runInChild([&] {
            const unsigned int first = glmFindMaterial(model.get(), c.name);
            const unsigned int second = glmFindMaterial(model.get(), c.name);
            // The sum is 0 when both calls gave index 0, so one exit status checks the two.
            std::exit(static_cast<int>(first + second));
        });
        EXPECT_EQ(result.status, 0) << c.what;
        const std::string message = std::string("glmFindMaterial():  can't find material \"") + c.name + "\".\n";
        // The text twice over shows that the second call warns again, and on standard output, not
        // standard error.
        EXPECT_EQ(result.out, message + message) << c.what;
        EXPECT_EQ(result.err, "") << c.what;
    }
}

TEST(Release, ReleasesOnlyWhatIsPresent)
{
    // glibc aborts on a double free or a free of garbage; the child shows
    // whether the release ended cleanly.
    const ChildResult bare = runInChild([] { glmReleaseModel(newModel()); });
    // Tells a normal end from one by a signal, which is how an abort would show.
    EXPECT_TRUE(bare.exited);
    EXPECT_EQ(bare.status, 0);

    const ChildResult full = runInChild([] {
        GlmModel* model = newModel();
        model->path = copyOf("a.obj");
        model->mtllib = copyOf("a.mtl");
        // Vertices count from 1, so one vertex takes 3 * (1 + 1) = 6 floats and the first three go
        // unused.
        model->vertices = static_cast<float*>(std::calloc(6, sizeof(float)));
        model->tris = static_cast<GlmTriangle*>(std::calloc(1, sizeof(GlmTriangle)));
        model->nmtls = 2;
        model->mtls = static_cast<GlmMaterial*>(std::calloc(2, sizeof(GlmMaterial)));
        // The name of material 1 is null from calloc, so the release meets both a set and a
        // missing name.
        model->mtls[0].name = copyOf("default");  // material 1 stays unnamed
        GlmGroup* group = glmObtainGroup(model, "default");
        // This group gets a triangle list and "other" keeps its null one, so both kinds pass
        // through the release.
        group->tris = static_cast<unsigned int*>(std::calloc(1, sizeof(unsigned int)));
        glmObtainGroup(model, "other");
        glmReleaseModel(model);
    });
    EXPECT_TRUE(full.exited);
    EXPECT_EQ(full.status, 0);
}

TEST(Assertions, ANullModelIsCaughtAndNamed)
{
    struct Case { const char* what; void (*call)(); };
    const Case cases[] = {
        {"glmLookupGroup", [] { glmLookupGroup(nullptr, "x"); }},
        {"glmObtainGroup", [] { glmObtainGroup(nullptr, "x"); }},
        {"glmFindMaterial", [] { glmFindMaterial(nullptr, "x"); }},
        {"glmReleaseModel", [] { glmReleaseModel(nullptr); }},
    };
    for (const Case& c : cases) {
        const ChildResult result = runInChild(c.call);
        // This accepts any end but a clean exit; the message check below ties it to the assertion
        // on model.
        EXPECT_FALSE(result.exited && result.status == 0) << c.what;
        EXPECT_NE(result.err.find("Assertion `model' failed"), std::string::npos) << c.what << ": " << result.err;
    }
}

} // namespace
