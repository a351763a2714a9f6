/* Reads an OBJ model and prints what it holds. */
#include <stdio.h>

#include <glm/glm.h>

int main(int argc, char** argv)
{
    GlmModel* model;
    const float* first;

    if (argc != 2) {
        fprintf(stderr, "usage: consumer model.obj\n");
        return 2;
    }
    model = glmReadOBJ(argv[1]); /* ends the process when it cannot read */
    first = &model->vertices[3 * 1]; /* vertex arrays are 1-based */
    printf("%u vertices, %u triangles, %u groups; vertex 1 at (%g, %g, %g)\n",
           model->nverts, model->ntris, model->ngrps, first[0], first[1], first[2]);
    glmReleaseModel(model); /* frees every array, group and material it holds */
    return 0;
}
