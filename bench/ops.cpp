// The model library's operations side by side with reference points:
// normals at 1x, 2x and 4x, welding at 1x, 2x and 4x beside meshoptimizer's
// exact-duplicate remap and on a surface with nothing to weld, and OBJ
// writing, on one thread and on every core, beside assimp's export and a
// plain stdio writer.
//
//   bench_ops [--data DIR] [--small] [--weld-side N] [benchmark flags]
//
// DIR holds full.obj (bench_objgen full); the writers write their output
// there and remove it afterwards. --small uses the CI sizes.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <assimp/Exporter.hpp>
#include <assimp/Importer.hpp>
#include <assimp/scene.h>
#include <meshoptimizer.h>

#include "bench/grid.h"
#include "glm/glm.h"

namespace {

std::string dataDir = ".";
bool small = false;
uint32_t weldSide = 0; // 0: the default for the size
bool failed = false;   // some benchmark found a wrong result

// A wrong result ends the benchmark and, at exit, the run.
void fail(benchmark::State& state, const char* why)
{
    state.SkipWithError(why);
    failed = true;
}

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// ---- Models built in memory -------------------------------------------------

// calloc'ed like the library's own arrays, so glmReleaseModel frees them.
GlmModel* emptyModel()
{
    return static_cast<GlmModel*>(std::calloc(1, sizeof(GlmModel)));
}

// The "positions" surface of side by side vertices, as bench_objgen writes
// it, built without the file (so its values are not rounded to six decimals).
GlmModel* positionsModel(uint32_t side)
{
    GlmModel* model = emptyModel();
    model->nverts = side * side;
    model->vertices = static_cast<float*>(std::calloc(model->nverts + 1ull, 3 * sizeof(float)));
    for (uint32_t j = 0; j < side; ++j)
        for (uint32_t i = 0; i < side; ++i)
            grid::position(i, j, side, model->vertices + 3ull * grid::index(i, j, side));
    model->ntris = 2 * (side - 1) * (side - 1);
    model->tris = static_cast<GlmTriangle*>(std::calloc(model->ntris, sizeof(GlmTriangle)));
    GlmTriangle* t = model->tris;
    for (uint32_t j = 0; j + 1 < side; ++j)
        for (uint32_t i = 0; i + 1 < side; ++i) {
            const uint32_t a = grid::index(i, j, side), b = grid::index(i + 1, j, side);
            const uint32_t c = grid::index(i + 1, j + 1, side), d = grid::index(i, j + 1, side);
            *t++ = GlmTriangle{{a, b, c}, {}, {}, 0};
            *t++ = GlmTriangle{{a, c, d}, {}, {}, 0};
        }
    return model;
}

// The same surface with every triangle holding its own copies of its three
// corners: almost every vertex is a duplicate of another.
GlmModel* unweldedModel(uint32_t side)
{
    GlmModel* welded = positionsModel(side);
    GlmModel* model = emptyModel();
    model->ntris = welded->ntris;
    model->nverts = 3 * welded->ntris;
    model->vertices = static_cast<float*>(std::calloc(model->nverts + 1ull, 3 * sizeof(float)));
    model->tris = static_cast<GlmTriangle*>(std::calloc(model->ntris, sizeof(GlmTriangle)));
    for (uint32_t t = 0; t < model->ntris; ++t)
        for (int k = 0; k < 3; ++k) {
            const uint32_t copy = 3 * t + k + 1;
            std::memcpy(model->vertices + 3ull * copy, welded->vertices + 3ull * welded->tris[t].vi[k],
                        3 * sizeof(float));
            model->tris[t].vi[k] = copy;
        }
    glmReleaseModel(welded);
    return model;
}

// Every benchmark reports the same counters (the CSV report needs that).
void describe(benchmark::State& state, const GlmModel* model)
{
    state.counters["vertices"] = model->nverts;
    state.counters["triangles"] = model->ntris;
}

uint32_t scaledSide(uint32_t side, int scale)
{
    // 2x and 4x the vertices: the side grows by the square root.
    return static_cast<uint32_t>(std::lround(side * std::sqrt(static_cast<double>(scale))));
}

// ---- Normals ----------------------------------------------------------------

void normals(benchmark::State& state, int scale)
{
    const uint32_t side = scaledSide(small ? grid::smallPositionsSide : grid::positionsSide, scale);
    GlmModel* model = positionsModel(side);
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        glmComputeFacetNormals(model);
        glmVertexNormals(model, 90);
        state.SetIterationTime(secondsSince(start));
    }
    // Every vertex of the hill lies on some triangle, and its facets are
    // within 90 degrees of each other: one averaged normal per vertex.
    if (model->nnorms != model->nverts)
        fail(state, "glmVertexNormals gave an unexpected number of normals");
    describe(state, model);
    glmReleaseModel(model);
}

// ---- Welding ----------------------------------------------------------------

// The default 800 by 800 surface gives 3.8 million corner copies at 1x and
// 15.3 million at 4x: every size lies beyond the processor caches, so the
// ladder shows how the work grows rather than where the cache ends, and 4x
// stays within the 2^24 vertices whose indices a float holds exactly.
uint32_t weldBaseSide()
{
    if (weldSide) return weldSide;
    return small ? 24 : 800;
}

// The surface built afresh for every run (welding changes it): unweldedModel,
// or positionsModel, already welded, where no vector repeats another and so
// every one is searched for in the grid.
void weld(benchmark::State& state, GlmModel* (*build)(uint32_t side), int scale)
{
    const uint32_t side = scaledSide(weldBaseSide(), scale);
    for (auto _ : state) {
        GlmModel* model = build(side);
        describe(state, model);
        const Clock::time_point start = Clock::now();
        glmMergeVertices(model, 1e-5f);
        state.SetIterationTime(secondsSince(start));
        if (model->nverts != side * side)
            fail(state, "glmMergeVertices kept an unexpected number of vertices");
        glmReleaseModel(model);
    }
}

// Exact duplicates only (a different rule), on the same positions.
void meshoptRemap(benchmark::State& state, int scale)
{
    const uint32_t side = scaledSide(weldBaseSide(), scale);
    GlmModel* model = unweldedModel(side);
    std::vector<unsigned int> remap(model->nverts);
    size_t unique = 0;
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        unique = meshopt_generateVertexRemap(remap.data(), nullptr, model->nverts, model->vertices + 3,
                                             model->nverts, 3 * sizeof(float));
        state.SetIterationTime(secondsSince(start));
    }
    if (unique != side * side) fail(state, "meshopt_generateVertexRemap found an unexpected count");
    describe(state, model);
    glmReleaseModel(model);
}

// ---- Writing ----------------------------------------------------------------

std::string fullPath() { return dataDir + "/full.obj"; }
std::string outPath(const char* who) { return dataDir + "/written-" + who + ".obj"; }

GlmModel* fullModel()
{
    static GlmModel* model = glmReadOBJ(fullPath().c_str());
    return model;
}

// What every value formatted with "%f" gives for glmWriteOBJ's smooth,
// textured output, written with stdio alone: the reference for the bytes
// and a floor for the time.
void writeReference(GlmModel* model, const char* path)
{
    FILE* out = std::fopen(path, "w");
    if (!out) {
        std::perror(path);
        std::exit(1);
    }
    std::fprintf(out, "#  \n#  reference\n#  \n#  \n#  \n#  \n#  \n#  \n");
    std::fprintf(out, "\n# %u vertices\n", model->nverts);
    for (unsigned i = 1; i <= model->nverts; ++i) {
        const float* v = model->vertices + 3 * i;
        std::fprintf(out, "v %f %f %f\n", v[0], v[1], v[2]);
    }
    std::fprintf(out, "\n# %u normals\n", model->nnorms);
    for (unsigned i = 1; i <= model->nnorms; ++i) {
        const float* n = model->normals + 3 * i;
        std::fprintf(out, "vn %f %f %f\n", n[0], n[1], n[2]);
    }
    std::fprintf(out, "\n# %u texcoords\n", model->nuvs);
    for (unsigned i = 1; i <= model->nuvs; ++i) {
        const float* t = model->uvs + 2 * i;
        std::fprintf(out, "vt %f %f\n", t[0], t[1]);
    }
    std::fprintf(out, "\n# %u groups\n# %u faces (triangles)\n\n", model->ngrps, model->ntris);
    for (GlmGroup* group = model->grps; group; group = group->next) {
        std::fprintf(out, "g %s\n", group->name);
        for (unsigned k = 0; k < group->ntris; ++k) {
            const GlmTriangle& t = model->tris[group->tris[k]];
            std::fprintf(out, "f %u/%u/%u %u/%u/%u %u/%u/%u\n", t.vi[0], t.ti[0], t.ni[0], t.vi[1],
                         t.ti[1], t.ni[1], t.vi[2], t.ti[2], t.ni[2]);
        }
        std::fprintf(out, "\n");
    }
    std::fclose(out);
}

std::string fileBytes(const std::string& path)
{
    std::string bytes;
    FILE* in = std::fopen(path.c_str(), "rb");
    if (!in) return bytes;
    char block[1 << 16];
    size_t got;
    while ((got = std::fread(block, 1, sizeof block, in)) > 0) bytes.append(block, got);
    std::fclose(in);
    return bytes;
}

// The text after the eight header lines, whose author lines are free.
std::string afterHeader(const std::string& text)
{
    size_t at = 0;
    for (int line = 0; line < 8 && at != std::string::npos; ++line) {
        at = text.find('\n', at);
        if (at != std::string::npos) ++at;
    }
    return at == std::string::npos ? std::string() : text.substr(at);
}

// glmWriteOBJ's output must be byte for byte what "%f" gives.
bool writtenAsReference()
{
    GlmModel* model = fullModel();
    glmWriteOBJ(model, outPath("glm").c_str(), DRAW_SMOOTH | DRAW_TEXTURE);
    writeReference(model, outPath("stdio").c_str());
    const std::string written = afterHeader(fileBytes(outPath("glm")));
    const std::string expected = afterHeader(fileBytes(outPath("stdio")));
    if (written == expected && !written.empty()) return true;
    size_t at = 0;
    while (at < written.size() && at < expected.size() && written[at] == expected[at]) ++at;
    std::fprintf(stderr, "glmWriteOBJ output differs from \"%%f\" after the header at byte %zu "
                         "(%zu bytes written, %zu expected)\n", at, written.size(), expected.size());
    return false;
}

void writeGlm(benchmark::State& state)
{
    GlmModel* model = fullModel();
    describe(state, model);
    // Only worth timing when its bytes are right.
    static const bool right = writtenAsReference();
    if (!right) {
        fail(state, "glmWriteOBJ output is not what \"%f\" gives");
        for (auto _ : state) {}
        return;
    }
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        glmWriteOBJ(model, outPath("glm").c_str(), DRAW_SMOOTH | DRAW_TEXTURE);
        state.SetIterationTime(secondsSince(start));
    }
}

// The same file formatted on every core: only worth timing when its bytes
// are glmWriteOBJ's.
void writeGlmParallel(benchmark::State& state)
{
    GlmModel* model = fullModel();
    describe(state, model);
    glmWriteOBJ(model, outPath("glm").c_str(), DRAW_SMOOTH | DRAW_TEXTURE);
    glmWriteOBJParallel(model, outPath("glm-parallel").c_str(), DRAW_SMOOTH | DRAW_TEXTURE, 0);
    if (fileBytes(outPath("glm-parallel")) != fileBytes(outPath("glm"))) {
        fail(state, "glmWriteOBJParallel output is not glmWriteOBJ's");
        for (auto _ : state) {}
        return;
    }
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        glmWriteOBJParallel(model, outPath("glm-parallel").c_str(), DRAW_SMOOTH | DRAW_TEXTURE, 0);
        state.SetIterationTime(secondsSince(start));
    }
}

// The form that reads back as read: shortest exact numbers, faces in model
// order with a g line wherever the group changes.
void writeGlmAsRead(benchmark::State& state)
{
    GlmModel* model = fullModel();
    describe(state, model);
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        glmWriteOBJ(model, outPath("glm-as-read").c_str(), DRAW_SMOOTH | DRAW_TEXTURE | WRITE_AS_READ);
        state.SetIterationTime(secondsSince(start));
    }
}

void writeStdio(benchmark::State& state)
{
    GlmModel* model = fullModel();
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        writeReference(model, outPath("stdio").c_str());
        state.SetIterationTime(secondsSince(start));
    }
    describe(state, model);
}

void writeAssimp(benchmark::State& state)
{
    describe(state, fullModel());
    static Assimp::Importer importer;
    const aiScene* scene = importer.ReadFile(fullPath(), 0);
    if (!scene) {
        fail(state, importer.GetErrorString());
        for (auto _ : state) {}
        return;
    }
    Assimp::Exporter exporter;
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        const aiReturn result = exporter.Export(scene, "obj", outPath("assimp"));
        state.SetIterationTime(secondsSince(start));
        if (result != aiReturn_SUCCESS) fail(state, exporter.GetErrorString());
    }
}

} // namespace

int main(int argc, char** argv)
{
    // Our own flags first; the rest go to the benchmark library.
    std::vector<char*> rest{argv[0]};
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--data") == 0 && i + 1 < argc) dataDir = argv[++i];
        else if (std::strcmp(argv[i], "--small") == 0) small = true;
        else if (std::strcmp(argv[i], "--weld-side") == 0 && i + 1 < argc)
            weldSide = static_cast<uint32_t>(std::strtoul(argv[++i], nullptr, 10));
        else rest.push_back(argv[i]);
    }
    int restCount = static_cast<int>(rest.size());
    benchmark::Initialize(&restCount, rest.data());
    if (benchmark::ReportUnrecognizedArguments(restCount, rest.data())) return 2;

    for (int scale : {1, 2, 4}) {
        const std::string x = std::to_string(scale) + "x";
        benchmark::RegisterBenchmark(("normals/" + x).c_str(), normals, scale)
            ->UseManualTime()->Unit(benchmark::kMillisecond);
    }
    for (int scale : {1, 2, 4}) {
        const std::string x = std::to_string(scale) + "x";
        benchmark::RegisterBenchmark(("weld/glm/" + x).c_str(), weld, unweldedModel, scale)
            ->UseManualTime()->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("weld/meshoptimizer/" + x).c_str(), meshoptRemap, scale)
            ->UseManualTime()->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("weld/glm-welded/" + x).c_str(), weld, positionsModel, scale)
            ->UseManualTime()->Unit(benchmark::kMillisecond);
    }
    benchmark::RegisterBenchmark("write/glm", writeGlm)->UseManualTime()->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("write/glm-parallel", writeGlmParallel)->UseManualTime()->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("write/glm-as-read", writeGlmAsRead)->UseManualTime()->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("write/stdio", writeStdio)->UseManualTime()->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("write/assimp", writeAssimp)->UseManualTime()->Unit(benchmark::kMillisecond);

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    for (const char* who : {"glm", "glm-parallel", "glm-as-read", "stdio", "assimp"}) std::remove(outPath(who).c_str());
    std::remove((dataDir + "/written-assimp.mtl").c_str()); // assimp writes one beside its file
    return failed ? 1 : 0;
}
