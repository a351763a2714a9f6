// What the model library's own sources share and no program outside sees.
//
// Every source of the library includes this header in place of glm.h, and
// before anything else that includes glm.h: the library builds with hidden
// visibility, and the public functions take their default visibility from
// the declarations below, so a shared library exports them and nothing else.
#ifndef VELMORA_GLM_INTERNAL_H
#define VELMORA_GLM_INTERNAL_H

#if defined(__GNUC__)
#pragma GCC visibility push(default)
#endif

#include "glm/glm.h"

namespace glm_detail {

// Crosses from the drawing part to the core, which are two shared libraries
// in a shared build: hence C linkage and the library's prefix, so that the
// core exports it beside the public functions. glm.h does not declare it.
extern "C" {

// The mode checks that drawing and writing share (in glm.cpp): each drops a
// flag the model cannot serve, or the loser of a conflict, and reports the
// matching one of warnings (flat, smooth, texture, flat and smooth, colour,
// material, colour and material) as a warning.
unsigned int glmInternalReconcileMode(const GlmModel* model, unsigned int mode, const char* const (&warnings)[7]);

} // extern "C"

} // namespace glm_detail

#if defined(__GNUC__)
#pragma GCC visibility pop
#endif

#endif
