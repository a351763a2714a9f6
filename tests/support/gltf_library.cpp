// The one translation unit that holds the glTF library's implementation,
// with which the tests read back what velmora-obj writes. It reads memory
// only (TINYGLTF_NO_FS and the other switches come with the target).
#define TINYGLTF_IMPLEMENTATION
#include <fstream> // the glTF library's file writers use it without including it, even with TINYGLTF_NO_FS

#include <tiny_gltf.h>
