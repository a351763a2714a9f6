// glTF 2.0 output of a model: `velmora-obj convert IN OUT.glb` (or .gltf).
#pragma once

#include <string>
#include <vector>

#include "glm/glm.h"

struct GltfOutput {
    bool written = false;              // false: problem says why nothing was made
    std::string bytes;                 // the whole file
    std::string problem;               // what keeps the model from glTF
    std::vector<std::string> warnings; // what was left out, and why
};

// Encodes the model as glTF 2.0: one mesh with one triangle primitive per
// group that has triangles (in file order), positions, normals and texture
// coordinates as mode asks (DRAW_SMOOTH or DRAW_FLAT, DRAW_TEXTURE, as for
// glmWriteOBJ), a material per MTL material a group uses with DRAW_MATERIAL
// (base colour from Kd), 32-bit indices. binary picks .glb; otherwise JSON
// with the buffer embedded as a data URI (.gltf). The JSON is on one line,
// its members in the order of their names.
GltfOutput encodeGltf(const GlmModel* model, unsigned int mode, bool binary);
