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
    first = &model->vertices[3 * 1]; /* the arrays are 1-based: vertex 1 */
    printf("%u vertices, %u triangles, %u groups; scaled by %g, vertex 1 at (%g, %g, %g)\n",
           model->nverts, model->ntris, model->ngrps, scale, first[0], first[1], first[2]);
    glmWriteOBJ(model, argv[2], DRAW_SMOOTH);
    glmReleaseModel(model); /* frees every array, group and material it holds */
    return 0;
}
