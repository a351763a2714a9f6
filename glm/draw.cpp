// The model library's drawing: immediate-mode OpenGL 1.1, the one part of
// the library that links GL. See glm.h for the interface.

// Assertions guard the library's preconditions in every build type.
#undef NDEBUG
#include <cassert>
#include <cstddef>

#include <GL/gl.h>

#include "glm/internal.h"

namespace {

// The mode glmDraw can serve, with its own wording of the shared warnings.
unsigned int reconcileDrawMode(const GlmModel* model, unsigned int mode)
{
    static const char* const warnings[7] = {
        "glmDraw() warning: flat render mode requested with no facet normals defined.\n",
        "glmDraw() warning: smooth render mode requested with no normals defined.\n",
        "glmDraw() warning: texture render mode requested with no texture coordinates defined.\n",
        "glmDraw() warning: flat render mode requested and smooth render mode requested (using smooth).\n",
        "glmDraw() warning: color render mode requested with no materials defined.\n",
        "glmDraw() warning: material render mode requested with no materials defined.\n",
        "glmDraw() warning: color and material render mode requested using only material mode.\n",
    };
    return glm_detail::glmInternalReconcileMode(model, mode, warnings);
}

// Applies a group's material to both faces, as fixed-function lighting wants it.
void applyMaterial(const GlmMaterial& material)
{
    glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, material.ambient);
    glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, material.diffuse);
    glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, material.specular);
    glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, material.shininess);
}

// Sends one triangle's corners: normal, then texture coordinate, then vertex.
void sendTriangle(const GlmModel* model, const GlmTriangle& triangle, unsigned int mode)
{
    // size_t: 3 * an index past 1431655765 would wrap in 32 bits.
    if (mode & DRAW_FLAT) glNormal3fv(&model->facetnorms[size_t{3} * triangle.fi]);
    for (int k = 0; k < 3; ++k) {
        if (mode & DRAW_SMOOTH) glNormal3fv(&model->normals[size_t{3} * triangle.ni[k]]);
        if (mode & DRAW_TEXTURE) glTexCoord2fv(&model->uvs[size_t{2} * triangle.ti[k]]);
        glVertex3fv(&model->vertices[size_t{3} * triangle.vi[k]]);
    }
}

} // namespace

void glmDraw(GlmModel* model, unsigned int mode)
{
    assert(model);
    assert(model->vertices);
    mode = reconcileDrawMode(model, mode);

    if (mode & DRAW_COLOR) glEnable(GL_COLOR_MATERIAL);
    else if (mode & DRAW_MATERIAL) glDisable(GL_COLOR_MATERIAL);

    // Filled: one block per group. Wire: one closed loop per triangle.
    for (const GlmGroup* group = model->grps; group; group = group->next) {
        if (mode & DRAW_MATERIAL) applyMaterial(model->mtls[group->material]);
        if (mode & DRAW_COLOR) glColor3fv(model->mtls[group->material].diffuse);
        if (!(mode & DRAW_WIRE)) glBegin(GL_TRIANGLES);
        for (unsigned int i = 0; i < group->ntris; ++i) {
            if (mode & DRAW_WIRE) glBegin(GL_LINE_LOOP);
            sendTriangle(model, model->tris[group->tris[i]], mode);
            if (mode & DRAW_WIRE) glEnd();
        }
        if (!(mode & DRAW_WIRE)) glEnd();
    }
}

unsigned int glmCompileList(GlmModel* model, unsigned int mode)
{
    // Without a list to record into, glmDraw would draw on the spot instead.
    const GLuint list = glGenLists(1);
    if (list == 0) return 0;
    glNewList(list, GL_COMPILE);
    glmDraw(model, mode);
    glEndList();
    return list;
}
