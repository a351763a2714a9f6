// Round trip: read (input split as for fuzz_obj), write, read again. The
// second model must equal the first to the precision that "%f" keeps, and a
// face whose first corner has no texture or normal index comes back without
// that part. The first write keeps what the file gave; the second follows
// normal generation and writes facet normals or smoothed vertex normals, one
// or the other by the input's length, so that both paths see every shape of
// input. A library the model names after its own file is refused. Written
// as read (WRITE_AS_READ), the model must come back bit for bit, and a
// second write must give the same bytes. Each file written again by the
// parallel writer, in chunks of a few bytes on three threads, is the same.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/harness.h"
#include "glm/write_seam.h"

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

// The index a written corner reads back with: the writer leaves out a part
// the face's first corner lacks, as the reader would not read it.
unsigned int writtenIndex(const unsigned int (&indices)[3], int k)
{
    return indices[0] != 0 ? indices[k] : 0;
}

// The name the writer gives the library beside the OBJ file, without "."
// parts: the model's own unless it is absolute or climbs out with "..", then
// its last part ("" when it has none).
std::string writtenLibrary(const char* mtllib)
{
    const std::string name(mtllib);
    bool leaves = !name.empty() && name[0] == '/';
    std::string last, plain;
    for (size_t begin = 0; begin <= name.size();) {
        size_t end = name.find('/', begin);
        if (end == std::string::npos) end = name.size();
        const std::string part = name.substr(begin, end - begin);
        if (part == "..") leaves = true;
        if (!part.empty()) last = part;
        if (!part.empty() && part != ".") plain += (plain.empty() ? "" : "/") + part;
        begin = end + 1;
    }
    return leaves ? (last == "." || last == ".." ? "" : last) : plain;
}

// True when writing the model's library as output's neighbour would write
// over the model's own file or the output: a write the writer refuses.
bool libraryRefused(const GlmModel* m, const char* output, unsigned int mode)
{
    if (!(mode & DRAW_MATERIAL) || !m->mtllib) return false;
    const std::string name = writtenLibrary(m->mtllib);
    return name.empty() || name == "model.obj" || name == output;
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
            const unsigned int facet[3] = {x.fi, x.fi, x.fi};
            for (int k = 0; k < 3; ++k) {
                if (y.vi[k] != x.vi[k]) fuzz::violation("triangle %u: vertex %u became %u", next, x.vi[k], y.vi[k]);
                const unsigned int normal = (mode & DRAW_SMOOTH) ? writtenIndex(x.ni, k) : (mode & DRAW_FLAT) ? writtenIndex(facet, k) : 0;
                if (y.ni[k] != normal) fuzz::violation("triangle %u: normal %u became %u", next, normal, y.ni[k]);
                const unsigned int texture = (mode & DRAW_TEXTURE) ? writtenIndex(x.ti, k) : 0;
                if (y.ti[k] != texture) fuzz::violation("triangle %u: texture %u became %u", next, texture, y.ti[k]);
            }
        }
    }
    const GlmGroup* fresh = glmLookupGroup(const_cast<GlmModel*>(b), "default");
    if (!fresh || fresh->ntris) fuzz::violation("the reader's own \"default\" group is missing or holds triangles");
}

std::string readFile(const std::string& path)
{
    std::string text;
    if (FILE* file = std::fopen(path.c_str(), "rb")) {
        char block[4096];
        for (size_t got; (got = std::fread(block, 1, sizeof block, file)) > 0;) text.append(block, got);
        std::fclose(file);
    }
    return text;
}

// The file at path, written again by the parallel writer in chunks of a few
// bytes on three threads, through a map of the file every other time: the
// same bytes, its library's too.
void writeInChunksAgain(const fuzz::Scratch& scratch, GlmModel* model, const std::string& path, unsigned int mode)
{
    const std::string text = readFile(path);
    const std::string libraryPath = model->mtllib && (mode & DRAW_MATERIAL) ? scratch.path(writtenLibrary(model->mtllib)) : "";
    const std::string library = libraryPath.empty() ? "" : readFile(libraryPath);
    glm_internal::writeObjInChunks(model, path.c_str(), mode, 3, 1 + text.size() % 61, text.size() % 2 == 0);
    if (fuzz::takeFailure()) fuzz::violation("writing in chunks failed: %s", fuzz::lastFailureMessage().c_str());
    if (readFile(path) != text) fuzz::violation("the OBJ file written in chunks on three threads differs");
    if (!libraryPath.empty() && readFile(libraryPath) != library) fuzz::violation("its MTL file differs");
}

void roundTrip(const fuzz::Scratch& scratch, GlmModel* model, const char* name, unsigned int mode)
{
    const std::string path = scratch.path(name);
    glmWriteOBJ(model, path.c_str(), mode);
    const bool failed = fuzz::takeFailure();
    if (libraryRefused(model, name, mode)) {
        if (!failed) fuzz::violation("the library \"%s\" was written over a model file", model->mtllib);
        return;
    }
    if (failed) fuzz::violation("glmWriteOBJ failed in a writable directory");
    writeInChunksAgain(scratch, model, path, mode);
    GlmModel* again = fuzz::readModel(path);
    if (!again) fuzz::violation("the written file was rejected");
    fuzz::checkModel(again);
    compare(model, again, mode);
    glmReleaseModel(again);
}

// A library that names a material "default" itself reads back with that
// name standing for material 0: the one thing the form cannot carry.
bool namesItsOwnDefault(const GlmModel* m)
{
    for (unsigned int i = 1; i < m->nmtls; ++i)
        if (std::strcmp(m->mtls[i].name, "default") == 0) return true;
    return false;
}

// The form that reads back as read: the model itself again, bit for bit,
// and written once more, the same bytes. The library's name may be written
// plainer ("./x.mtl" as "x.mtl"); everything else must stay.
void asReadTrip(const fuzz::Scratch& scratch, GlmModel* model, unsigned int mode)
{
    if (namesItsOwnDefault(model)) return;
    mode |= WRITE_AS_READ;
    const std::string path = scratch.path("asread.obj");
    glmWriteOBJ(model, path.c_str(), mode);
    const bool failed = fuzz::takeFailure();
    if (libraryRefused(model, "asread.obj", mode)) return;
    if (failed) fuzz::violation("glmWriteOBJ failed in a writable directory: %s", fuzz::lastFailureMessage().c_str());
    writeInChunksAgain(scratch, model, path, mode);
    GlmModel* again = fuzz::readModel(path);
    if (!again) fuzz::violation("the written file was rejected: %s", fuzz::lastFailureMessage().c_str());
    fuzz::checkModel(again);
    // A face keeps no part its first corner lacks, in this form too.
    std::vector<GlmTriangle> faces(model->tris, model->tris + model->ntris);
    for (GlmTriangle& face : faces) {
        const GlmTriangle read = face;
        for (int k = 0; k < 3; ++k) {
            face.ni[k] = writtenIndex(read.ni, k);
            face.ti[k] = writtenIndex(read.ti, k);
        }
    }
    GlmTriangle* given = model->tris;
    model->tris = faces.data();
    char* written = again->mtllib;
    again->mtllib = model->mtllib;
    const bool same = fuzz::dumpModel(again) == fuzz::dumpModel(model);
    again->mtllib = written;
    model->tris = given;
    if (!same) fuzz::violation("the model read back differs from the model written");

    const std::string text = readFile(path);
    const std::string library = model->mtllib ? readFile(scratch.path(writtenLibrary(model->mtllib))) : "";
    const std::string path2 = scratch.path("asread2.obj");
    glmWriteOBJ(again, path2.c_str(), mode);
    if (fuzz::takeFailure()) fuzz::violation("the second write failed: %s", fuzz::lastFailureMessage().c_str());
    if (readFile(path2) != text) fuzz::violation("the second OBJ file differs from the first");
    if (model->mtllib && readFile(scratch.path(writtenLibrary(model->mtllib))) != library)
        fuzz::violation("the second MTL file differs from the first");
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
            const unsigned int texture = model->uvs ? DRAW_TEXTURE : 0u;
            unsigned int mode = texture;
            if (model->normals) mode |= DRAW_SMOOTH;
            if (model->mtls) mode |= DRAW_MATERIAL;
            asReadTrip(scratch, model, mode);
            if (namesFit(model)) {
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
