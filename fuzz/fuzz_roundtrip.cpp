// Round trip: read (input split as for fuzz_obj), write, read again. The
// second model must equal the first to the precision that "%f" keeps. The
// first write keeps what the file gave; the second follows normal generation
// and writes facet normals or smoothed vertex normals, one or the other by
// the input's length, so that both paths see every shape of input.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "fuzz/harness.h"

namespace {

std::string printed(float value)
{
    char text[64];
    std::snprintf(text, sizeof text, "%f", double(value));
    return text;
}

void expectSame(const char* what, unsigned int index, const float* a, const float* b, int n)
{
    for (int k = 0; k < n; ++k)
        if (printed(a[k]) != printed(b[k]))
            fuzz::violation("%s %u[%d]: %s became %s", what, index, k, printed(a[k]).c_str(), printed(b[k]).c_str());
}

// Shininess goes through Ns = s / 128 * 1000 and back, so it keeps about
// float precision rather than "%f"'s; near FLT_MAX the way back overflows.
bool sameShininess(float a, float b)
{
    if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
    if (a == b) return true;
    if (std::isinf(a) || std::isinf(b)) return std::signbit(a) == std::signbit(b) && std::fabs(std::isinf(a) ? b : a) > 4e37f;
    return std::fabs(a - b) <= 1e-5f * std::fmax(std::fabs(a), std::fabs(b)) + 1e-6f;
}

bool allNormalIndices(const GlmModel* m)
{
    for (unsigned int t = 0; t < m->ntris; ++t)
        for (unsigned int i : m->tris[t].ni)
            if (i == 0) return false;
    return true;
}

bool allTextureIndices(const GlmModel* m)
{
    for (unsigned int t = 0; t < m->ntris; ++t)
        for (unsigned int i : m->tris[t].ti)
            if (i == 0) return false;
    return true;
}

// Names the format can carry back unchanged: a group line is read back with
// one more leading blank, and must stay inside the reader's 127 characters.
bool namesFit(const GlmModel* m)
{
    for (const GlmGroup* g = m->grps; g; g = g->next)
        if (std::strlen(g->name) > 120) return false;
    return true;
}

const char* materialName(const GlmModel* m, unsigned int index)
{
    return m->mtls ? m->mtls[index].name : "";
}

void compare(const GlmModel* a, const GlmModel* b, unsigned int mode)
{
    if (b->nverts != a->nverts) fuzz::violation("%u vertices became %u", a->nverts, b->nverts);
    for (unsigned int i = 1; i <= a->nverts; ++i) expectSame("vertex", i, a->vertices + 3 * i, b->vertices + 3 * i, 3);

    if (mode & DRAW_SMOOTH) {
        if (b->nnorms != a->nnorms) fuzz::violation("%u normals became %u", a->nnorms, b->nnorms);
        for (unsigned int i = 1; i <= a->nnorms; ++i) expectSame("normal", i, a->normals + 3 * i, b->normals + 3 * i, 3);
    } else if (mode & DRAW_FLAT) {
        if (b->nnorms != a->nfacets) fuzz::violation("%u facet normals became %u normals", a->nfacets, b->nnorms);
        for (unsigned int i = 1; i <= a->nfacets; ++i) expectSame("facet normal", i, a->facetnorms + 3 * i, b->normals + 3 * i, 3);
    } else if (b->nnorms) {
        fuzz::violation("normals written without being asked for");
    }
    if (mode & DRAW_TEXTURE) {
        if (b->nuvs != a->nuvs) fuzz::violation("%u texture coordinates became %u", a->nuvs, b->nuvs);
        for (unsigned int i = 1; i <= a->nuvs; ++i) expectSame("texture coordinate", i, a->uvs + 2 * i, b->uvs + 2 * i, 2);
    } else if (b->nuvs) {
        fuzz::violation("texture coordinates written without being asked for");
    }

    if (mode & DRAW_MATERIAL) {
        // The written table comes back after a new default material.
        if (b->nmtls != a->nmtls + 1) fuzz::violation("%u materials became %u", a->nmtls, b->nmtls);
        for (unsigned int i = 0; i < a->nmtls; ++i) {
            const GlmMaterial& x = a->mtls[i];
            const GlmMaterial& y = b->mtls[i + 1];
            if (std::strcmp(x.name, y.name) != 0) fuzz::violation("material \"%s\" became \"%s\"", x.name, y.name);
            expectSame("ambient", i, x.ambient, y.ambient, 3);
            expectSame("diffuse", i, x.diffuse, y.diffuse, 3);
            expectSame("specular", i, x.specular, y.specular, 3);
            if (!sameShininess(x.shininess, y.shininess))
                fuzz::violation("material %u: shininess %g became %g", i, double(x.shininess), double(y.shininess));
        }
    } else if (b->mtls) {
        fuzz::violation("materials written without being asked for");
    }

    // Face lines come group by group in list order; the reader adds its own
    // empty "default" and reads each name back after one more blank.
    if (b->ntris != a->ntris) fuzz::violation("%u triangles became %u", a->ntris, b->ntris);
    if (b->ngrps != a->ngrps + 1) fuzz::violation("%u groups became %u", a->ngrps, b->ngrps);
    unsigned int next = 0;
    for (const GlmGroup* g = a->grps; g; g = g->next) {
        const std::string name = " " + std::string(g->name);
        const GlmGroup* h = glmLookupGroup(const_cast<GlmModel*>(b), name.c_str());
        if (!h) fuzz::violation("group \"%s\" lost", g->name);
        if (h->ntris != g->ntris) fuzz::violation("group \"%s\": %u triangles became %u", g->name, g->ntris, h->ntris);
        if ((mode & DRAW_MATERIAL) && std::strcmp(materialName(a, g->material), materialName(b, h->material)) != 0)
            fuzz::violation("group \"%s\": material \"%s\" became \"%s\"", g->name, materialName(a, g->material), materialName(b, h->material));
        for (unsigned int i = 0; i < g->ntris; ++i, ++next) {
            const GlmTriangle& x = a->tris[g->tris[i]];
            const GlmTriangle& y = b->tris[next];
            if (h->tris[i] != next) fuzz::violation("group \"%s\": triangle %u out of place", g->name, next);
            for (int k = 0; k < 3; ++k) {
                if (y.vi[k] != x.vi[k]) fuzz::violation("triangle %u: vertex %u became %u", next, x.vi[k], y.vi[k]);
                const unsigned int normal = (mode & DRAW_SMOOTH) ? x.ni[k] : (mode & DRAW_FLAT) ? x.fi : 0;
                if (normal && y.ni[k] != normal) fuzz::violation("triangle %u: normal %u became %u", next, normal, y.ni[k]);
                if ((mode & DRAW_TEXTURE) && y.ti[k] != x.ti[k]) fuzz::violation("triangle %u: texture %u became %u", next, x.ti[k], y.ti[k]);
            }
        }
    }
    const GlmGroup* fresh = glmLookupGroup(const_cast<GlmModel*>(b), "default");
    if (!fresh || fresh->ntris) fuzz::violation("the reader's own \"default\" group is missing or holds triangles");
}

void roundTrip(const fuzz::Scratch& scratch, GlmModel* model, const char* name, unsigned int mode)
{
    const std::string path = scratch.path(name);
    glmWriteOBJ(model, path.c_str(), mode);
    if (fuzz::takeFailure()) fuzz::violation("glmWriteOBJ failed in a writable directory");
    GlmModel* again = fuzz::readModel(path);
    if (!again) fuzz::violation("the written file was rejected");
    fuzz::checkModel(again);
    compare(model, again, mode);
    glmReleaseModel(again);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::installHandler();
    {
        fuzz::Scratch scratch;
        const std::string path = fuzz::writeModelFiles(scratch, data, size, "model.obj");
        GlmModel* model = fuzz::readModel(path);
        if (model) {
            fuzz::checkModel(model);
            if (namesFit(model)) {
                // Only what every triangle has: a missing index has no OBJ form.
                const unsigned int texture = model->uvs && allTextureIndices(model) ? DRAW_TEXTURE : 0u;
                unsigned int mode = texture;
                if (model->normals && allNormalIndices(model)) mode |= DRAW_SMOOTH;
                if (model->mtls) mode |= DRAW_MATERIAL;
                roundTrip(scratch, model, "copy.obj", mode);

                glmComputeFacetNormals(model);
                if (!model->facetnorms || model->nfacets != model->ntris)
                    fuzz::violation("%u facet normals for %u triangles", model->nfacets, model->ntris);
                glmVertexNormals(model, 90.0f);
                for (unsigned int t = 0; t < model->ntris; ++t) {
                    const GlmTriangle& tri = model->tris[t];
                    if (tri.fi < 1 || tri.fi > model->nfacets) fuzz::violation("triangle %u: facet %u of %u", t, tri.fi, model->nfacets);
                    for (unsigned int i : tri.ni)
                        if (i < 1 || i > model->nnorms) fuzz::violation("triangle %u: normal %u of %u", t, i, model->nnorms);
                }
                const unsigned int normals = (size & 1) ? DRAW_FLAT : DRAW_SMOOTH;
                roundTrip(scratch, model, "normals.obj", texture | normals | (model->mtls ? DRAW_MATERIAL : 0u));
            }
            glmReleaseModel(model);
        }
    }
    fuzz::checkNoOpenFiles();
    return 0;
}
