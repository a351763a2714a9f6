// Reading model text in-process with a recording error handler, and the
// checks every model read from any input must pass.
#pragma once

#include <string>

#include "glm/glm.h"
#include "support/files.h"

// What one glmReadOBJ call gave: a model, or a failure with its status and
// exact message. Releases the model when it goes.
struct ReadOutcome {
    GlmModel* model = nullptr;
    bool failed = false;
    int status = 0;
    std::string message;

    ReadOutcome() = default;
    ReadOutcome(const ReadOutcome&) = delete;
    ReadOutcome& operator=(const ReadOutcome&) = delete;
    ReadOutcome(ReadOutcome&& other) noexcept;
    ~ReadOutcome();
};

// Writes obj as "model.obj" (and mtl, when given, as mtlName) into dir and
// reads it with a handler installed, restoring the default handler after.
ReadOutcome readObjText(const TempDir& dir, const std::string& obj, const std::string* mtl = nullptr,
                        const std::string& mtlName = "m.mtl");

// Runs body with a handler installed that records into outcome (status and
// message of the first failure), restoring the default handler after.
void withRecordingHandler(ReadOutcome& outcome, void (*body)(void*), void* context);

// Expects a sound model: arrays present as their counts say, every stored
// index inside its array, every triangle in exactly one group, group names
// unique, ngrps the length of the list, "default" last, materials named.
void expectSoundModel(const GlmModel* model);

// A text dump of everything the reader stores (numbers as "%.9g", which
// tells every two floats apart, names quoted), to compare two models read
// from different texts.
std::string describeModel(const GlmModel* model);
