// What `velmora-obj convert` does once its command line is read.
#pragma once

#include <string>
#include <vector>

enum OperationKind {
    operationFit,
    operationScale,
    operationMove,
    operationFlip,
    operationFacetNormals,
    operationSmoothNormals,
    operationWeld,
    operationPlanarUv,
    operationSphericalUv,
};

struct Operation {
    OperationKind kind;
    float value;     // --scale, --smooth-normals, --weld
    float vector[3]; // --move
};

struct ConvertRequest {
    std::string in;                    // '-': standard input
    std::string out;                   // '-': the OBJ on standard output
    std::vector<Operation> operations; // in the order given
    unsigned int writeMode = 0;        // DRAW_ flags of --write-*
    bool writeChosen = false;          // false: write what the model has
    std::string mtl;                   // --mtl=FILE, for an OUT that is a stream
    unsigned int threads = 0;          // --threads=N, to read IN on; 0: one per core
};

// Whether OUT is standard output or another descriptor ('-', /dev/stdout
// ...) or an existing file that is neither regular nor a directory (a
// device, a FIFO): nothing can be written beside it, so its material
// library needs --mtl.
bool writesToStream(const std::string& out);

// Whether OUT names a glTF file (.glb or .gltf, in any case).
bool isGltfName(const std::string& out, bool* binary);

// Reads IN, applies the operations and writes OUT; a failure ends with
// status 1 after its message.
void convertModel(const ConvertRequest& request);
