/*
 * Feeds OBJ text to glmReadOBJ, catches what it reports, and then either checks the resulting
 * model's structure or turns it into text. The text goes to disk first, then the read runs while
 * record is installed as the error handler, so a ReadOutcome ends up with a model or with a
 * failure. The handler is state shared with the reader and is cleared after each run. The
 * soundness check should come before the text dump, which follows stored counts and pointers
 * without checking them.
 */
#include "support/model_checks.h"

#include <cstdio>
#include <cstdint>
#include <set>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace {

// user is the ReadOutcome given at registration. Only the first failure is kept, so a later report
// cannot hide the original cause.
void record(int status, const char* message, void* user)
{
    auto* outcome = static_cast<ReadOutcome*>(user);
    if (!outcome->failed) {
        outcome->failed = true;
        outcome->status = status;
        outcome->message = message;
    }
}

std::string number(float value)
{
    char text[64];
    // Nine significant digits are enough to tell neighbouring floats apart: 0.1f prints as
    // 0.100000001, where a shorter format could make two different models look equal.
    std::snprintf(text, sizeof text, "%.9g", static_cast<double>(value));  // every float apart
    return text;
}

} // namespace

ReadOutcome::ReadOutcome(ReadOutcome&& other) noexcept
    : model(other.model), failed(other.failed), status(other.status), message(std::move(other.message))
{
    // The source must let go of the model, or both destructors would release it.
    other.model = nullptr;
}

ReadOutcome::~ReadOutcome()
{
    if (model) glmReleaseModel(model);
}

// Calls must not nest: the inner one ends by clearing the handler, which leaves the rest of the
// outer body without its recorder.
void withRecordingHandler(ReadOutcome& outcome, void (*body)(void*), void* context)
{
    glmSetErrorHandler(record, &outcome);
    body(context);
    glmSetErrorHandler(nullptr, nullptr);
}

ReadOutcome readObjText(const TempDir& dir, const std::string& obj, const std::string* mtl, const std::string& mtlName)
{
    // The material file must exist before the read begins. Its name is not added to obj, so the
    // text needs its own mtllib line naming mtlName.
    if (mtl) dir.write(mtlName, *mtl);
    const std::string path = dir.write("model.obj", obj);
    ReadOutcome outcome;
    // A lambda converts to a plain function pointer only when it captures nothing, so the path and
    // the outcome travel through the context pointer.
    struct Call { const std::string* path; ReadOutcome* outcome; } call{&path, &outcome};
    withRecordingHandler(outcome, [](void* c) {
        auto* call = static_cast<Call*>(c);
        call->outcome->model = glmReadOBJ(call->path->c_str());
    }, &call);
    EXPECT_EQ(outcome.model == nullptr, outcome.failed) << "a model and a failure, or neither: " << outcome.message;
    return outcome;
}

// The ASSERT checks guard pointers and indices used further down; a failing one leaves this
// function only, and the caller carries on.
void expectSoundModel(const GlmModel* m)
{
    ASSERT_NE(m, nullptr);
    ASSERT_NE(m->path, nullptr);
    ASSERT_NE(m->vertices, nullptr);
    ASSERT_NE(m->tris, nullptr);
    EXPECT_EQ(m->normals != nullptr, m->nnorms > 0);
    EXPECT_EQ(m->uvs != nullptr, m->nuvs > 0);
    EXPECT_EQ(m->mtls != nullptr, m->nmtls > 0);
    for (unsigned int i = 0; i < m->nmtls; ++i) EXPECT_NE(m->mtls[i].name, nullptr) << "material " << i;

    for (unsigned int t = 0; t < m->ntris; ++t)
        for (int k = 0; k < 3; ++k) {
            const GlmTriangle& tri = m->tris[t];
            // A corner needs a real vertex, so 0 fails here, while normal and texture indices may
            // be 0 for unset. With 3 vertices, 1 to 3 pass and 0 or 4 fail.
            EXPECT_TRUE(tri.vi[k] >= 1 && tri.vi[k] <= m->nverts) << "triangle " << t << " vertex " << tri.vi[k];
            EXPECT_LE(tri.ni[k], m->nnorms) << "triangle " << t;
            EXPECT_LE(tri.ti[k], m->nuvs) << "triangle " << t;
        }

    // Counts how many groups list each triangle: 0 means it was left out, 2 that it was listed
    // twice, and both fail below.
    std::vector<int> owners(m->ntris, 0);
    std::set<std::string> names;
    unsigned int length = 0;
    const GlmGroup* last = nullptr;
    // The bound on length ends the walk even if the list loops back on itself; it then stops at
    // ngrps + 1 and the length comparison fails.
    for (const GlmGroup* g = m->grps; g && length <= m->ngrps; g = g->next, ++length) {
        ASSERT_NE(g->name, nullptr);
        EXPECT_TRUE(names.insert(g->name).second) << "group \"" << g->name << "\" twice";
        EXPECT_EQ(std::string(g->name).find('\r'), std::string::npos) << "carriage return in \"" << g->name << "\"";
        if (m->mtls) EXPECT_LT(g->material, m->nmtls);
        else EXPECT_EQ(g->material, 0u);
        for (unsigned int i = 0; i < g->ntris; ++i) {
            // Must stop here on failure, because the next line uses the value as an index into
            // owners.
            ASSERT_LT(g->tris[i], m->ntris) << "group \"" << g->name << "\"";
            ++owners[g->tris[i]];
        }
        last = g;
    }
    EXPECT_EQ(length, m->ngrps);
    // An empty list fails even when ngrps is 0, since a default group is required.
    ASSERT_NE(last, nullptr);
    EXPECT_STREQ(last->name, "default");
    for (unsigned int t = 0; t < m->ntris; ++t) EXPECT_EQ(owners[t], 1) << "triangle " << t << " in that many groups";

    // Objects: unique names, runs that ascend within the triangles.
    EXPECT_EQ(m->objects != nullptr, m->nobjects > 0);
    std::set<std::string> objects;
    for (unsigned int o = 0; o < m->nobjects; ++o) {
        const GlmObject& object = m->objects[o];
        ASSERT_NE(object.name, nullptr);
        EXPECT_TRUE(objects.insert(object.name).second) << "object \"" << object.name << "\" twice";
        EXPECT_GT(object.nruns, 0u) << object.name;
        for (unsigned int r = 0; r < object.nruns; ++r) {
            const GlmObjectRun& run = object.runs[r];
            // Added in 64 bits so that the sum cannot wrap: first 4294967295 with count 2 would
            // come out as 1 in 32 bits and pass.
            EXPECT_LE(uint64_t{run.first} + run.count, m->ntris) << object.name;
            if (r > 0) {
                // Strictly greater, so runs that touch fail as well as runs that overlap: after
                // first 0 and count 2, the next run may start at 3 but not at 2.
                EXPECT_GT(run.first, object.runs[r - 1].first + object.runs[r - 1].count) << object.name;
            }
        }
    }
}

// A null model gives a fixed text, so two failed reads compare equal. Group and object names must
// not be null here; a missing mtllib, material name or map file is written as a placeholder.
std::string describeModel(const GlmModel* m)
{
    if (!m) return "(no model)";
    std::string out = "mtllib " + std::string(m->mtllib ? m->mtllib : "(none)") + "\n";
    // Adds no line break, so that several material values can share one line.
    auto floats = [&](const char* key, const float* values, int n) {
        out += key;
        for (int k = 0; k < n; ++k) out += " " + number(values[k]);
    };
    // Arrays are 1-based, so element 0 is skipped: vertex 1 is read from floats 3 to 5, and
    // texture coordinate 1 from floats 2 and 3.
    for (unsigned int i = 1; i <= m->nverts; ++i) floats("v", m->vertices + 3 * i, 3), out += "\n";
    for (unsigned int i = 1; i <= m->nnorms; ++i) floats("vn", m->normals + 3 * i, 3), out += "\n";
    for (unsigned int i = 1; i <= m->nuvs; ++i) floats("vt", m->uvs + 2 * i, 2), out += "\n";
    for (unsigned int t = 0; t < m->ntris; ++t) {
        const GlmTriangle& tri = m->tris[t];
        out += "f";
        // Written as vertex/texture/normal with unset indices kept as 0, so a corner with only
        // vertex 1 gives 1/0/0.
        for (int k = 0; k < 3; ++k)
            out += " " + std::to_string(tri.vi[k]) + "/" + std::to_string(tri.ti[k]) + "/" + std::to_string(tri.ni[k]);
        out += "\n";
    }
    // Follows list order, so two models with the same groups in a different order give different
    // texts.
    for (const GlmGroup* g = m->grps; g; g = g->next) {
        out += "g \"" + std::string(g->name) + "\" material " + std::to_string(g->material) + ":";
        for (unsigned int i = 0; i < g->ntris; ++i) out += " " + std::to_string(g->tris[i]);
        out += "\n";
    }
    for (unsigned int i = 0; i < m->nmtls; ++i) {
        const GlmMaterial& x = m->mtls[i];
        out += "newmtl \"" + std::string(x.name ? x.name : "(null)") + "\"";
        floats(" Kd", x.diffuse, 3);
        floats(" Ka", x.ambient, 3);
        floats(" Ks", x.specular, 3);
        floats(" Ns", &x.shininess, 1);
        floats(" Ke", x.emissive, 3);
        floats(" d", &x.opacity, 1);
        floats(" Ni", &x.ior, 1);
        out += " illum " + std::to_string(x.illum) + " given " + std::to_string(x.given);
        const std::pair<const char*, const GlmTextureMap*> maps[] = {
            {"map_Kd", &x.mapDiffuse}, {"map_Ks", &x.mapSpecular}, {"map_Ke", &x.mapEmissive},
            {"map_d", &x.mapOpacity}, {"map_Bump", &x.mapBump}};
        for (const auto& [key, map] : maps) {
            // A map is left out only when it has neither a file nor a given bump scale; a scale
            // without a file still shows, with (null) as its file.
            if (!map->file && !map->bumpScaleGiven) continue;
            out += std::string(" ") + key + (map->bumpScaleGiven ? " -bm " + number(map->bumpScale) : "");
            out += " \"" + std::string(map->file ? map->file : "(null)") + "\"";
        }
        out += "\n";
    }
    // Colours have no count of their own: when present, the array is read as one 1-based entry per
    // vertex.
    if (m->colors) {
        for (unsigned int i = 1; i <= m->nverts; ++i) floats("colour", m->colors + 3 * i, 3), out += "\n";
    }
    for (unsigned int o = 0; o < m->nobjects; ++o) {
        out += "o \"" + std::string(m->objects[o].name) + "\":";
        // Each run is written as first+count, so 12 triangles from triangle 0 give 0+12.
        for (unsigned int r = 0; r < m->objects[o].nruns; ++r)
            out += " " + std::to_string(m->objects[o].runs[r].first) + "+" + std::to_string(m->objects[o].runs[r].count);
        out += "\n";
    }
    return out;
}
