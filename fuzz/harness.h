// Shared parts of the fuzz harnesses: a scratch directory per input, an error
// handler that lets a rejected input end only the operation, and the checks a
// model must pass whatever the input was.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "glm/glm.h"

namespace fuzz {

// A fresh directory under /dev/shm for one input, removed with its files.
class Scratch {
public:
    Scratch();
    ~Scratch();
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;

    std::string path(const std::string& name) const { return root + "/" + name; }
    // Writes size bytes to name and returns the file's full path.
    std::string write(const std::string& name, const void* data, size_t size) const;

private:
    std::string root;
};

// Installs, once, a handler that records each failure and returns, and checks
// that every failure message starts with the failing function's name; and
// one that records each warning.
void installHandler();

// The warnings reported since the last call, in their order; clears them.
std::vector<std::string> takeWarnings();

// True when a failure was reported since the last call; clears the record.
bool takeFailure();

// The message of the failure reported last.
const std::string& lastFailureMessage();

// Ends the run as a finding: prints the message and aborts.
[[noreturn]] [[gnu::format(printf, 1, 2)]] void violation(const char* format, ...);

// Splits data at its first NUL into an OBJ file and, after the NUL, the MTL
// file "m.mtl" it may name; writes both into scratch (the MTL only when a NUL
// is present) and returns the OBJ file's full path.
std::string writeModelFiles(const Scratch& scratch, const uint8_t* data, size_t size, const char* objName);

// Reads path with glmReadOBJ and checks that the result and the recorded
// failure agree: a model and no failure, or NULL and a failure.
GlmModel* readModel(const std::string& path);

// Everything the reader stores, as bytes, to compare two reads; "(none)"
// without a model.
std::string dumpModel(const GlmModel* model);

// Aborts unless model is a sound read model: arrays present as their counts
// say, every stored index inside its array, every triangle in exactly one
// group, groups unique and counted, materials named, objects unique with
// their runs in order and inside the triangles. Read leniently, a model may
// name a library it could not open.
void checkModel(const GlmModel* model, bool lenient = false);

// Aborts when a descriptor is still open on one of the scratch files: an
// operation that failed half-way must still close its files.
void checkNoOpenFiles();

} // namespace fuzz
