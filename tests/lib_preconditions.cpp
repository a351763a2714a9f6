// Programming errors end the process through an assertion naming the
// condition, in every build type.
#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <string>

#include "glm/glm.h"
#include "support/child.h"
#include "support/hand_model.h"

namespace {

struct PreconditionCase {
    const char* name;
    std::function<void(GlmModel*)> call; // given a model without any array
    // The asserted expression exactly as the source spells it, since the assertion message quotes
    // that text.
    const char* condition;
};

TEST(Preconditions, EachOperationAssertsItsConditionByName)
{
    // Valid arguments for the parameters a case is not about, so that the null one is the only
    // condition that can fail.
    float vector[3] = {1, 2, 3};
    float dimensions[3];
    // Lambdas that use vector or dimensions capture them by reference, so both must outlive the
    // loop. The cases for missing dimensions and a missing offset first give the model vertices;
    // otherwise the absent array would be a second broken condition.
    const PreconditionCase cases[] = {
        {"fit, no model", [](GlmModel*) { glmFitUnitCube(nullptr); }, "model"},
        {"fit, no vertices", [](GlmModel* m) { glmFitUnitCube(m); }, "model->vertices"},
        {"extents, no vertices", [&](GlmModel* m) { glmExtents(m, dimensions); }, "model->vertices"},
        {"extents, no dimensions", [](GlmModel* m) { m->vertices = oneBased<3>({}); glmExtents(m, nullptr); }, "dimensions"},
        {"flip, no model", [](GlmModel*) { glmFlipWinding(nullptr); }, "model"},
        {"cross, no u", [&](GlmModel*) { glmCrossProduct(nullptr, vector, vector); }, "u"},
        {"cross, no n", [&](GlmModel*) { glmCrossProduct(vector, vector, nullptr); }, "n"},
        {"unit, no v", [](GlmModel*) { glmUnitVector(nullptr); }, "v"},
        {"dot, no v", [&](GlmModel*) { glmDotProduct(vector, nullptr); }, "v"},
        {"facet normals, no vertices", [](GlmModel* m) { glmComputeFacetNormals(m); }, "model->vertices"},
        {"vertex normals, no facets", [](GlmModel* m) { glmVertexNormals(m, 90); }, "model->facetnorms"},
        {"planar, no model", [](GlmModel*) { glmPlanarTexCoords(nullptr); }, "model"},
        {"planar, no vertices", [](GlmModel* m) { glmPlanarTexCoords(m); }, "model->vertices"},
        {"spherical, no normals", [](GlmModel* m) { glmSphereTexCoords(m); }, "model->normals"},
        {"write, no model", [](GlmModel*) { glmWriteOBJ(nullptr, "unused.obj", 0); }, "model"},
        {"scale, no model", [](GlmModel*) { glmScaleModel(nullptr, 2); }, "model"},
        {"scale, no vertices", [](GlmModel* m) { glmScaleModel(m, 2); }, "model->vertices"},
        {"move, no model", [&](GlmModel*) { glmMoveModel(nullptr, vector); }, "model"},
        {"move, no offset", [](GlmModel* m) { m->vertices = oneBased<3>({}); glmMoveModel(m, nullptr); }, "offset"},
        {"weld, no model", [](GlmModel*) { glmMergeVertices(nullptr, 0.1f); }, "model"},
        {"weld, no vertices", [](GlmModel* m) { glmMergeVertices(m, 0.1f); }, "model->vertices"},
        {"merge vectors, no vectors", [](GlmModel*) { unsigned int n = 0; glmMergeVectors(nullptr, &n, 0.1f); }, "vectors"},
    };
    for (const PreconditionCase& test : cases) {
        SCOPED_TRACE(test.name);
        // A failed assertion ends its process, so each case needs a child of its own for the loop
        // to go on.
        const ChildResult child = runInChild([&] {
            // The empty braces zero the record, which makes its array pointers null.
            GlmModel bare{};
            test.call(&bare);
        });
        // assert ends in abort, which raises SIGABRT; a crash on the null pointer would show
        // another signal.
        EXPECT_EQ(child.signal, SIGABRT);
        // A search, because the message also holds the file, line and function. The closing quote
        // matters: without it "model" would also match a failure of "model->vertices".
        EXPECT_NE(child.err.find(std::string("Assertion `") + test.condition + "' failed"), std::string::npos) << child.err;
    }
}

} // namespace
