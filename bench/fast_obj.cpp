// fast_obj's reader, built from the single header in the folder that
// VELMORA_FAST_OBJ_DIR names (scripts/bench.sh fetches it from Debian's
// source package of meshoptimizer): one translation unit holds its code.
#define FAST_OBJ_IMPLEMENTATION
#include <fast_obj.h>
