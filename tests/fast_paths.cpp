// Compiled with the model library's own definitions: the fast paths it is
// built with are the ones its build options choose, so that the suite of
// each configuration tests the paths the configuration is named for.
#include "glm/text.h"

static_assert(VELMORA_GLM_SSE2 == EXPECTED_SSE2, "the library's SSE2 paths are not the ones its build options choose");
static_assert(glm_detail::kWordDigits == (EXPECTED_WORD_DIGITS != 0),
              "the library's word-at-a-time digit reads are not the ones its build options choose");
