// The parallel OBJ writer in chunks small enough that every model of the
// test corpus is cut into many, wherever a chunk may end: its files and
// warnings are glmWriteOBJ's, byte for byte, in every mode.
#include <gtest/gtest.h>

#include <filesystem>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "glm/glm.h"
#include "glm/write_seam.h"
#include "support/files.h"
#include "support/generated_model.h"
#include "support/hand_model.h"
#include "support/recorded_failure.h"
#include "support/write_paths.h"
#include "support/written_files.h"

namespace {

namespace fs = std::filesystem;

// A model no file gives: the default group's triangles after others, a
// triangle in no group, one in two groups, a position past the triangles,
// an empty group, and corners without some of their indices.
HandModel makeTangledModel()
{
    HandModel model(makeModel({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0.5f}, {0.25f, 2, -1}, {3, 0.125f, 1}},
                              {{1, 2, 3}, {2, 4, 3}, {3, 4, 5}, {4, 6, 5}, {1, 3, 5}, {2, 6, 4}, {6, 5, 1}}, false));
    model->nnorms = 2;
    model->normals = oneBased<3>({{0, 0, 1}, {0.6f, 0.8f, 0}});
    model->nuvs = 3;
    model->uvs = oneBased<2>({{0, 0}, {0.5f, 1}, {1, 0.25f}});
    for (unsigned int t = 0; t < model->ntris; ++t) {
        for (int k = 0; k < 3; ++k) {
            model->tris[t].ni[k] = (t + k) % 3;          // 0: no normal
            model->tris[t].ti[k] = t % 4 == 1 ? 0 : 1 + (t + k) % 3;
        }
    }
    glmComputeFacetNormals(model.get());
    addMaterial(model.get(), "default", {0.1f, 0.2f, 0.3f}, {0.4f, 0.5f, 0.6f}, {0.7f, 0.8f, 0.9f}, 64);
    addMaterial(model.get(), "shiny", {0.11f, 0.12f, 0.13f}, {0.21f, 0.22f, 0.23f}, {0.31f, 0.32f, 0.33f}, 128);
    model->mtllib = strdup("tangled.mtl");
    addGroup(model.get(), "default", {3, 1, 6}, 0);
    addGroup(model.get(), " blank", {0, 4, 1}, 1);
    addGroup(model.get(), "other", {5, 9, 4}, 1);
    addGroup(model.get(), "empty", {}, 0);
    return model;
}

// Every model of the corpus the reader reads (a fuzz input's MTL file, after
// its first NUL, beside it as m.mtl), the dolphin, and a small generated
// model, and the tangled one; each with facet normals beside what it read.
std::vector<HandModel> readCorpus(const TempDir& dir)
{
    std::vector<std::string> files = {std::string(VELMORA_ASSETS_DIR) + "/dolphins.obj"};
    for (const char* corpus : {"obj", "roundtrip"}) {
        for (const auto& entry : fs::directory_iterator(std::string(VELMORA_ASSETS_DIR) + "/../fuzz/corpus/" + corpus))
            files.push_back(entry.path().string());
    }
    std::vector<HandModel> models;
    RecordedFailure failed;
    glmSetErrorHandler(recordFailure, &failed);
    glmSetWarningHandler([](const char*, void*) {}, nullptr);
    for (const std::string& file : files) {
        const std::string bytes = readFile(file);
        const size_t nul = bytes.find('\0');
        const std::string folder = "in-" + std::to_string(models.size()) + "/";
        if (nul != std::string::npos) dir.write(folder + "m.mtl", bytes.substr(nul + 1));
        HandModel model(glmReadOBJ(dir.write(folder + fs::path(file).filename().string() + ".obj", bytes.substr(0, nul)).c_str()));
        if (!model) continue;  // a file the reader refuses
        glmComputeFacetNormals(model.get());
        models.push_back(std::move(model));
    }
    glmSetWarningHandler(nullptr, nullptr);
    glmSetErrorHandler(nullptr, nullptr);
    models.emplace_back(readGeneratedModel(dir, 12));
    models.push_back(makeTangledModel());
    return models;
}

TEST(ParallelWriterChunks, WritesTheCorpusAsOneThreadWhereverChunksEnd)
{
    TempDir dir(mappableDirectory());
    const std::vector<HandModel> models = readCorpus(dir);
    ASSERT_GE(models.size(), 15u);
    // threads, the most bytes a chunk's lines may make, through a map of
    // the file (chunks of a byte share its pages)
    const struct {
        unsigned int threads;
        size_t bytes;
        bool mapped;
    } ways[] = {{1, 1, false}, {2, 1, false}, {3, 60, false}, {16, 1, false}, {16, 4096, false},
                {1, 1, true},  {2, 1, true},  {3, 60, true},  {16, 1, true},  {16, 4096, true}};
    for (const HandModel& model : models) {
        SCOPED_TRACE(model->path);
        for (unsigned int mode : kEveryWriteMode) {
            SCOPED_TRACE("mode " + std::to_string(mode));
            const WrittenFiles expected = writeFiles(dir, "one", [&](const char* path) { glmWriteOBJ(model.get(), path, mode); });
            for (const auto& way : ways) {
                SCOPED_TRACE(std::to_string(way.threads) + " threads, chunks of " + std::to_string(way.bytes) + " bytes" +
                             (way.mapped ? ", mapped" : ""));
                const WrittenFiles written = writeFiles(dir, "many", [&](const char* path) {
                    glm_internal::writeObjInChunks(model.get(), path, mode, way.threads, way.bytes, way.mapped);
                });
                expectSameFiles(written, expected);
            }
        }
    }
}

} // namespace
