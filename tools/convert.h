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

// What OUT is written as.
enum OutputFormat {
    formatObj,
    formatGlb,  // binary glTF 2.0
    formatGltf, // glTF 2.0 JSON, its buffer inside
};

struct ConvertRequest {
    std::string in;                    // '-': standard input
    std::string out;                   // '-': the OBJ on standard output
    std::vector<Operation> operations; // in the order given
    unsigned int writeMode = 0;        // DRAW_ flags of --write-*
    bool writeChosen = false;          // false: write what the model has
    bool asRead = false;               // --as-read: OBJ in the form that reads back as read
    std::string mtl;                   // --mtl=FILE, for an OUT that is a stream
    unsigned int threads = 0;          // --threads=N, to read IN and write OUT on; 0: one per core
    bool strict = false;               // --strict: IN read as glmReadOBJ reads, not leniently
    OutputFormat format = formatObj;   // --format, or what OUT's extension says
};

// Whether OUT is standard output or another descriptor ('-', /dev/stdout
// ...) or an existing file that is neither regular nor a directory (a
// device, a FIFO): nothing can be written beside it, so its material
// library needs --mtl.
bool writesToStream(const std::string& out);

// The format OUT's extension names (.obj, .glb or .gltf, in any case);
// false for any other extension or none.
bool formatNamedBy(const std::string& out, OutputFormat* format);

// Reads IN, applies the operations and writes OUT; a failure ends with
// status 1 after its message.
void convertModel(const ConvertRequest& request);
