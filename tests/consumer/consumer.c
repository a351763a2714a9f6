/* Reads an OBJ model, fits it into the cube from -1 to 1, gives it smoothed
 * normals and writes it out again. */
#include <stdio.h>

#include <glm/glm.h>

int main(int argc, char** argv)
{
    GlmModel* model;
    const float* first;
    float scale;

    if (argc != 3) {
        fprintf(stderr, "usage: consumer in.obj out.obj\n");
        return 2;
    }
    model = glmReadOBJ(argv[1]); /* ends the process when it cannot read */
    scale = glmFitUnitCube(model);
    glmComputeFacetNormals(model);
    glmVertexNormals(model, 90);
    printf("%u vertices, %u triangles, %u groups; scaled by %g",
           model->nverts, model->ntris, model->ngrps, scale);
    if (model->nverts > 0) { /* an empty file gives a model without vertex 1 */
        first = &model->vertices[3 * 1]; /* the arrays are 1-based: vertex 1 */
        printf(", vertex 1 at (%g, %g, %g)", first[0], first[1], first[2]);
    }
    printf("\n");
    glmWriteOBJ(model, argv[2], DRAW_SMOOTH); /* ends the process when it cannot write */
    glmReleaseModel(model); /* frees every array, group and material it holds */
    return 0;
}
