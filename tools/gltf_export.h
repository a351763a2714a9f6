// glTF 2.0 output of a model: `velmora-obj convert IN OUT.glb` (or .gltf).
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "glm/glm.h"

namespace glm_detail {
class WorkCrew;
}

struct GltfOutput {
    bool written = false;              // false: problem says why nothing was made
    std::unique_ptr<char[]> bytes;     // the whole file, size bytes; null when made where place gave
    size_t size = 0;
    std::string problem;               // what keeps the model from glTF
    std::vector<std::string> warnings; // what was left out, and why
};

// Where a .glb is made in place: room for the whole file of size bytes, or
// null for memory of the export's own (bytes); crew is the export's threads,
// for the work of making that room.
using GltfPlace = std::function<char*(size_t size, glm_detail::WorkCrew& crew)>;

// Encodes the model as glTF 2.0: a mesh and a node for each group that has
// triangles (in file order), split by the objects its triangles fall in,
// under a node per object; positions, normals and texture coordinates as
// mode asks (DRAW_SMOOTH or DRAW_FLAT, DRAW_TEXTURE, as for glmWriteOBJ),
// vertex colours where the model has them; a material per MTL material a
// group uses with DRAW_MATERIAL (base colour and alpha, emission, and the
// PNG and JPEG images of its map_Kd, map_Ke and bump map, read from the
// material library's folder), 32-bit indices. binary picks .glb; otherwise
// JSON with the buffer and images embedded as data URIs (.gltf). The JSON
// is on one line, its members in the order of their names. Large groups are
// made on up to threads threads (0: one per core); the file is the same on
// any number. A .glb goes where place puts it, when it gives room.
GltfOutput encodeGltf(const GlmModel* model, unsigned int mode, bool binary, unsigned int threads,
                      const GltfPlace& place = nullptr);

// encodeGltf with the groups of at least manyTriangles triangles numbered
// by pieces of pieceTriangles triangles on threads, the others through a
// table of their corners: for tests that hold the two ways against each
// other on small models (SIZE_MAX: every group through its table).
GltfOutput encodeGltfSharing(const GlmModel* model, unsigned int mode, bool binary, unsigned int threads,
                             size_t manyTriangles, size_t pieceTriangles);
