/* Reads an OBJ model, draws it as wire frames and records it filled into a
 * display list, and counts what GL made of each in its feedback buffer. */
#include <stdio.h>

#include <GL/glut.h>
#include <glm/glm.h>

static GlmModel* model;
static GLuint list;

static void drawWire(void) { glmDraw(model, DRAW_WIRE); }
static void replayList(void) { glCallList(list); }

/* Runs draw in feedback mode; counts the lines and the polygons GL made. */
static void capture(void (*draw)(void), unsigned int* lines, unsigned int* polygons)
{
    static GLfloat feedback[1 << 14];
    GLint used, i = 0;

    *lines = *polygons = 0;
    glFeedbackBuffer((GLsizei)(sizeof feedback / sizeof feedback[0]), GL_2D, feedback);
    glRenderMode(GL_FEEDBACK);
    draw();
    used = glRenderMode(GL_RENDER);
    while (i < used) { /* a token, then 2D vertices */
        const GLint token = (GLint)feedback[i];
        if (token == GL_LINE_TOKEN || token == GL_LINE_RESET_TOKEN) {
            ++*lines;
            i += 1 + 2 * 2;
        } else if (token == GL_POLYGON_TOKEN) {
            ++*polygons;
            i += 2 + 2 * (GLint)feedback[i + 1];
        } else {
            break;
        }
    }
}

int main(int argc, char** argv)
{
    unsigned int lines, polygons, listLines, listPolygons;

    glutInit(&argc, argv);
    if (argc != 2) {
        fprintf(stderr, "usage: drawing in.obj\n");
        return 2;
    }
    glutInitDisplayMode(GLUT_RGB);
    glutCreateWindow("drawing");
    model = glmReadOBJ(argv[1]); /* ends the process when it cannot read */
    glmFitUnitCube(model);
    glScalef(0.5f, 0.5f, 0.5f); /* well inside the view volume: nothing clipped */

    capture(drawWire, &lines, &polygons);
    printf("%u triangles: %u lines and %u polygons as wire frames", model->ntris, lines, polygons);
    list = glmCompileList(model, 0);
    capture(replayList, &listLines, &listPolygons);
    printf("; list %s, %u lines and %u polygons from it\n", list != 0 && glIsList(list) ? "made" : "missing",
           listLines, listPolygons);
    glDeleteLists(list, 1);
    glmReleaseModel(model);
    return 0;
}
