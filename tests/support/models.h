// Fixture models read from a temporary directory, and the promises every
// model read from a file keeps.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "glm/glm.h"
#include "support/files.h"

struct ReleaseModel {
    void operator()(GlmModel* model) const { glmReleaseModel(model); }
};
using ModelPtr = std::unique_ptr<GlmModel, ReleaseModel>;

// Writes content to dir/name and reads it as a model.
inline ModelPtr readObj(const TempDir& dir, const std::string& content, const std::string& name = "model.obj")
{
    return ModelPtr(glmReadOBJ(dir.write(name, content).c_str()));
}

// The group names in list order, newest first.
inline std::vector<std::string> groupNames(const GlmModel& model)
{
    std::vector<std::string> names;
    for (const GlmGroup* group = model.grps; group; group = group->next) names.emplace_back(group->name);
    return names;
}

// Whether index may be used on a 1-based array of count elements: 0 (unset)
// or within 1 ... count.
inline bool withinArray(unsigned int index, unsigned int count) { return index <= count; }

// What every model read from a file promises the operations after it: the
// arrays it counts exist, every stored index stays inside its array, every
// triangle stands in exactly one group, in file order, and every group's
// material is in the table.
inline void expectSound(const GlmModel& model)
{
    ASSERT_NE(model.vertices, nullptr);
    ASSERT_NE(model.tris, nullptr);
    EXPECT_EQ(model.normals != nullptr, model.nnorms > 0);
    EXPECT_EQ(model.uvs != nullptr, model.nuvs > 0);
    EXPECT_EQ(model.facetnorms, nullptr);
    EXPECT_EQ(model.nfacets, 0u);
    EXPECT_EQ(model.mtls != nullptr, model.nmtls > 0);
    for (unsigned int k = 0; k < 3; k++) {  // element 0 carries no data
        EXPECT_EQ(model.vertices[k], 0.0f);
        if (model.normals) {
            EXPECT_EQ(model.normals[k], 0.0f);
        }
        if (model.uvs && k < 2) {
            EXPECT_EQ(model.uvs[k], 0.0f);
        }
    }
    for (unsigned int i = 0; i < model.ntris; i++) {
        const GlmTriangle& triangle = model.tris[i];
        for (int corner = 0; corner < 3; corner++) {
            EXPECT_GE(triangle.vi[corner], 1u) << "triangle " << i;
            EXPECT_LE(triangle.vi[corner], model.nverts) << "triangle " << i;
            EXPECT_TRUE(withinArray(triangle.ni[corner], model.nnorms)) << "triangle " << i;
            EXPECT_TRUE(withinArray(triangle.ti[corner], model.nuvs)) << "triangle " << i;
        }
        EXPECT_EQ(triangle.fi, 0u);
    }
    std::vector<int> owners(model.ntris, 0);
    unsigned int groups = 0;
    for (const GlmGroup* group = model.grps; group; group = group->next, groups++) {
        ASSERT_NE(group->name, nullptr);
        ASSERT_NE(group->tris, nullptr);
        for (unsigned int i = 0; i < group->ntris; i++) {
            ASSERT_LT(group->tris[i], model.ntris);
            owners[group->tris[i]]++;
            if (i > 0) {
                EXPECT_LT(group->tris[i - 1], group->tris[i]);
            }
        }
        EXPECT_LT(group->material, model.nmtls > 0 ? model.nmtls : 1);
    }
    EXPECT_EQ(groups, model.ngrps);
    for (unsigned int i = 0; i < model.ntris; i++) EXPECT_EQ(owners[i], 1) << "triangle " << i;
    ASSERT_GT(groups, 0u);
    for (const GlmGroup* group = model.grps; group; group = group->next) {
        if (!group->next) {
            EXPECT_STREQ(group->name, "default");  // created before anything else
        }
    }
}
