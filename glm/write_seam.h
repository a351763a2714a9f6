// A seam in the OBJ writer, for the project's own tests: not part of the
// library's interface, neither installed nor C.
#pragma once

#include <cstddef>

#include "glm/glm.h"

namespace glm_internal {

// Writes as glmWriteOBJParallel does, on threads threads (at least 1), in
// chunks whose lines may make at most chunkBytes bytes (at least 1; a longer
// name has a chunk of its own), so that a small model is written in many
// chunks and the window of chunks in flight turns over many times; mapped:
// through a map of the file where it can be, on any number of threads (else
// as the number of threads chooses).
void writeObjInChunks(GlmModel* model, const char* filename, unsigned int mode, unsigned int threads, size_t chunkBytes,
                      bool mapped = false);

} // namespace glm_internal
