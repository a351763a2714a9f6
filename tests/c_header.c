/* Compiles the model library's header as C. */
#include "glm/glm.h"

unsigned int velmoraCHeaderModes(void)
{
    GlmModel model = {0};
    GlmTriangle triangle = {{1, 2, 3}, {0, 0, 0}, {0, 0, 0}, 0};
    model.tris = &triangle;
    model.ntris = 1;
    return DRAW_FLAT | DRAW_SMOOTH | DRAW_TEXTURE | DRAW_COLOR | DRAW_MATERIAL | DRAW_WIRE
         | model.tris[0].vi[2];
}
