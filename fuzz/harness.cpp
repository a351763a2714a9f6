/*
 * Feeds fuzz inputs to the model library through files in a throwaway directory and aborts at the
 * first broken expectation. Callbacks store the library's failures and warnings in file-level
 * variables, which takeFailure and takeWarnings empty, so a failure has to be taken before the
 * next operation may report one. An input passes through installHandler, writeModelFiles,
 * readModel and checkModel in that order, and dumpModel then gives bytes to compare models by.
 * Checks end in violation, which does not return, so code below a check may rely on it.
 */
#include "fuzz/harness.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <set>
#include <vector>

#include <dirent.h>
#include <unistd.h>

namespace fuzz {

namespace {

// The flag and the text live apart: takeFailure clears only the flag, so lastFailureMessage can
// still be printed afterwards.
bool failure = false;
std::string failureMessage;
std::vector<std::string> warnings;

void recordWarning(const char* message, void*)
{
    // Builds a string of its own, so the record does not depend on how long the library keeps its
    // buffer.
    warnings.emplace_back(message);
}

void recordFailure(int status, const char* message, void*)
{
    if (status != 1) violation("failure with exit status %d: %s", status, message);
    // "glmName() ..." or "glmName():  ...": the message names its function.
    if (std::strncmp(message, "glm", 3) != 0) violation("failure message without a function name: %s", message);
    // The scan stops at the terminator at the latest, and p[1] is read only when p[0] is '(', so a
    // message cut short is never read past its end.
    const char* p = message + 3;
    while ((*p >= 'A' && *p <= 'Z') || (*p >= 'a' && *p <= 'z') || (*p >= '0' && *p <= '9')) ++p;
    if (p[0] != '(' || p[1] != ')') violation("failure message without a function name: %s", message);
    // The flag is still set only if nobody took the earlier failure, so callers must call
    // takeFailure between operations that can fail.
    if (failure) violation("a second failure reported for one operation: %s", message);
    failure = true;
    failureMessage = message;
}

} // namespace

Scratch::Scratch()
{
    // A writable array, because mkdtemp replaces the X's in place. checkNoOpenFiles searches for
    // the "/velmora-fuzz-" part, so the two must change together.
    char pattern[] = "/dev/shm/velmora-fuzz-XXXXXX";
    if (!mkdtemp(pattern)) violation("cannot make a scratch directory under /dev/shm");
    root = pattern;
}

Scratch::~Scratch()
{
    // Only plain files are ever made here (inputs and what the writer wrote).
    if (DIR* dir = opendir(root.c_str())) {
        // Names are gathered before anything is unlinked, since removing entries while readdir
        // walks the directory may disturb the walk.
        std::vector<std::string> names;
        while (const dirent* entry = readdir(dir))
            if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
                names.emplace_back(entry->d_name);
        closedir(dir);
        for (const std::string& name : names) unlink(path(name).c_str());
    }
    // Succeeds only on an empty directory; a subdirectory would survive the unlink calls and keep
    // the root in place.
    rmdir(root.c_str());
}

std::string Scratch::write(const std::string& name, const void* data, size_t size) const
{
    const std::string full = path(name);
    FILE* file = std::fopen(full.c_str(), "wb");
    if (!file) violation("cannot write %s", full.c_str());
    // With an element size of 1 the result is a byte count. Size 0 skips the call, so data may
    // then be null and an empty file is made.
    if (size && std::fwrite(data, 1, size, file) != size) violation("short write to %s", full.c_str());
    std::fclose(file);
    return full;
}

void installHandler()
{
    static bool installed = false;
    if (!installed) {
        glmSetErrorHandler(recordFailure, nullptr);
        glmSetWarningHandler(recordWarning, nullptr);
        installed = true;
    }
    // Runs on every call, not just the first, so nothing recorded for one input carries over into
    // the next.
    failure = false;
    warnings.clear();
}

std::vector<std::string> takeWarnings()
{
    std::vector<std::string> taken;
    // The swap hands the list over and leaves the shared one empty in a single step.
    taken.swap(warnings);
    return taken;
}

bool takeFailure()
{
    const bool was = failure;
    failure = false;
    return was;
}

const std::string& lastFailureMessage()
{
    return failureMessage;
}

void violation(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::fputs("fuzz finding: ", stderr);
    std::vfprintf(stderr, format, args);
    std::fputc('\n', stderr);
    va_end(args);
    // No destructors run after abort, so the Scratch directory and the input files in it stay on
    // disk.
    std::abort();
}

std::string writeModelFiles(const Scratch& scratch, const uint8_t* data, size_t size, const char* objName)
{
    const void* nul = std::memchr(data, 0, size);
    // For the six bytes "v 1", NUL, "Kd", the NUL is at 3: the OBJ file gets 3 bytes and the MTL
    // file 6 - 3 - 1 = 2. Later NULs stay in the MTL data, and a NUL in last place gives an empty
    // MTL file.
    const size_t objSize = nul ? static_cast<size_t>(static_cast<const uint8_t*>(nul) - data) : size;
    if (nul) scratch.write("m.mtl", data + objSize + 1, size - objSize - 1);
    return scratch.write(objName, data, objSize);
}

GlmModel* readModel(const std::string& path)
{
    GlmModel* model = glmReadOBJ(path.c_str());
    // Taking the failure here also clears it for the next operation. recordFailure must be
    // installed, or a rejected file would look like a NULL without a report.
    const bool failed = takeFailure();
    if (model && failed) violation("glmReadOBJ returned a model after reporting a failure");
    if (!model && !failed) violation("glmReadOBJ returned NULL without reporting a failure");
    return model;
}

std::string dumpModel(const GlmModel* m)
{
    if (!m) return "(none)";
    std::string out;
    // Each field ends in '|', even when its pointer is null, so an absent field and an empty one
    // look the same here.
    const auto bytes = [&out](const void* data, size_t size) {
        if (data) out.append(static_cast<const char*>(data), size);
        out += '|';
    };
    bytes(m->mtllib, m->mtllib ? std::strlen(m->mtllib) : 0);
    const unsigned int counts[] = {m->nverts, m->nnorms, m->nuvs, m->ntris, m->nmtls, m->ngrps};
    bytes(counts, sizeof counts);
    // Indices start at 1, so slot 0 is included: 2 vertices give 3 * 4 * 3 = 36 bytes with 4-byte
    // floats. The 1ull widens the sum so that it cannot wrap in 32 bits.
    bytes(m->vertices, 3 * sizeof(float) * (m->nverts + 1ull));
    bytes(m->normals, 3 * sizeof(float) * (m->nnorms + 1ull));
    bytes(m->uvs, 2 * sizeof(float) * (m->nuvs + 1ull));
    // Whole structs are copied, so fi counts in a comparison too, though checkModel does not look
    // at it.
    bytes(m->tris, sizeof(GlmTriangle) * m->ntris);
    for (const GlmGroup* g = m->grps; g; g = g->next) {
        bytes(g->name, std::strlen(g->name));
        bytes(&g->material, sizeof g->material);
        bytes(g->tris, sizeof(unsigned int) * g->ntris);
    }
    for (unsigned int i = 0; i < m->nmtls; ++i) {
        // Copied field by field because the struct holds pointers, whose values differ between two
        // equal models.
        const GlmMaterial& x = m->mtls[i];
        bytes(x.name, std::strlen(x.name));
        bytes(x.diffuse, sizeof x.diffuse);
        bytes(x.ambient, sizeof x.ambient);
        bytes(x.specular, sizeof x.specular);
        bytes(&x.shininess, sizeof x.shininess);
        bytes(x.emissive, sizeof x.emissive);
        const float scalars[] = {x.opacity, x.ior};
        bytes(scalars, sizeof scalars);
        const int keys[] = {x.illum, static_cast<int>(x.given)};
        bytes(keys, sizeof keys);
        for (const GlmTextureMap* map : {&x.mapDiffuse, &x.mapSpecular, &x.mapEmissive, &x.mapOpacity, &x.mapBump}) {
            // Tells a null file name from an empty one, which the bytes helper alone would not.
            out += map->file ? "file" : "none";
            bytes(map->file, map->file ? std::strlen(map->file) : 0);
            bytes(&map->bumpScale, sizeof map->bumpScale);
            bytes(&map->bumpScaleGiven, sizeof map->bumpScaleGiven);
        }
    }
    bytes(m->colors, m->colors ? 3 * sizeof(float) * (m->nverts + 1ull) : 0);
    for (unsigned int i = 0; m->objects && i < m->nobjects; ++i) {
        bytes(m->objects[i].name, std::strlen(m->objects[i].name));
        bytes(m->objects[i].runs, sizeof(GlmObjectRun) * m->objects[i].nruns);
    }
    return out;
}

void checkModel(const GlmModel* m, bool lenient)
{
    if (!m->path) violation("model without path");
    if (!m->vertices) violation("model without vertices");
    if (!m->tris) violation("model without triangles");
    // The array must exist exactly when its count is above zero, whereas vertices and tris are
    // required even for a count of 0.
    if ((m->normals != nullptr) != (m->nnorms > 0)) violation("normals %p with nnorms %u", static_cast<void*>(m->normals), m->nnorms);
    if ((m->uvs != nullptr) != (m->nuvs > 0)) violation("uvs %p with nuvs %u", static_cast<void*>(m->uvs), m->nuvs);
    // Makes this a check for freshly read models only: it aborts once glmComputeFacetNormals has
    // run.
    if (m->facetnorms || m->nfacets) violation("facet normals after reading");
    // Read leniently, a library that cannot be opened leaves its name alone.
    if (m->mtls && !m->mtllib) violation("mtls without mtllib");
    if (!lenient && m->mtllib && !m->mtls) violation("mtllib without mtls");
    if ((m->mtls != nullptr) != (m->nmtls > 0)) violation("mtls %p with nmtls %u", static_cast<void*>(m->mtls), m->nmtls);
    if (m->center[0] != 0 || m->center[1] != 0 || m->center[2] != 0) violation("centre not cleared");

    for (unsigned int i = 0; i < m->nmtls; ++i) {
        if (!m->mtls[i].name) violation("material %u without a name", i);
        for (const float* colour : {m->mtls[i].diffuse, m->mtls[i].ambient, m->mtls[i].specular})
            if (colour[3] != 1.0f) violation("material %u: alpha %f", i, static_cast<double>(colour[3]));
    }
    if (m->mtls && std::strcmp(m->mtls[0].name, "default") != 0) violation("material 0 is \"%s\"", m->mtls[0].name);

    for (unsigned int t = 0; t < m->ntris; ++t) {
        const GlmTriangle& tri = m->tris[t];
        for (int k = 0; k < 3; ++k) {
            // Vertex indices run from 1 to nverts. Normal and texture indices may also be 0, for a
            // corner without that part, so only their upper bound is tested.
            if (tri.vi[k] < 1 || tri.vi[k] > m->nverts) violation("triangle %u: vertex index %u of %u", t, tri.vi[k], m->nverts);
            if (tri.ni[k] > m->nnorms) violation("triangle %u: normal index %u of %u", t, tri.ni[k], m->nnorms);
            if (tri.ti[k] > m->nuvs) violation("triangle %u: texture index %u of %u", t, tri.ti[k], m->nuvs);
        }
    }

    // One mark per triangle, set when a group lists it; finding it already set means a second
    // listing.
    std::vector<unsigned char> owner(m->ntris, 0);
    std::set<std::string> names;
    unsigned int groups = 0;
    unsigned long long grouped = 0;
    const GlmGroup* last = nullptr;
    for (const GlmGroup* g = m->grps; g; g = g->next) {
        // Counting inside the walk also ends it when the list loops back on itself.
        if (++groups > m->ngrps) violation("group list longer than ngrps %u", m->ngrps);
        if (!g->name) violation("group without a name");
        if (!names.insert(g->name).second) violation("group \"%s\" twice", g->name);
        if (glmLookupGroup(const_cast<GlmModel*>(m), g->name) != g) violation("lookup of \"%s\" finds another group", g->name);
        if (g->ntris && !g->tris) violation("group \"%s\" counts %u triangles without a list", g->name, g->ntris);
        // Without a material table, the only index allowed is 0.
        if (m->mtls ? g->material >= m->nmtls : g->material != 0) violation("group \"%s\": material %u of %u", g->name, g->material, m->nmtls);
        for (unsigned int i = 0; i < g->ntris; ++i) {
            const unsigned int t = g->tris[i];
            if (t >= m->ntris) violation("group \"%s\": triangle %u of %u", g->name, t, m->ntris);
            if (owner[t]++) violation("triangle %u in two groups", t);
            if (i && t <= g->tris[i - 1]) violation("group \"%s\": triangles out of order", g->name);
        }
        grouped += g->ntris;
        last = g;
    }
    if (groups != m->ngrps) violation("ngrps %u, list of %u", m->ngrps, groups);
    // No triangle was seen twice, so a total equal to ntris proves that each one is in some group.
    if (grouped != m->ntris) violation("%llu grouped triangles of %u", grouped, m->ntris);
    if (!last || std::strcmp(last->name, "default") != 0) violation("the list does not end with \"default\"");

    // Objects: unique names, runs inside the triangles, ascending, no
    // triangle in two objects.
    if ((m->objects != nullptr) != (m->nobjects > 0)) violation("objects %p with nobjects %u", static_cast<void*>(m->objects), m->nobjects);
    std::set<std::string> objectNames;
    std::vector<unsigned char> inObject(m->ntris, 0);
    for (unsigned int o = 0; o < m->nobjects; ++o) {
        const GlmObject& object = m->objects[o];
        if (!object.name) violation("object %u without a name", o);
        if (!objectNames.insert(object.name).second) violation("object \"%s\" twice", object.name);
        if (object.nruns == 0 || !object.runs) violation("object \"%s\" without runs", object.name);
        for (unsigned int r = 0; r < object.nruns; ++r) {
            const GlmObjectRun& run = object.runs[r];
            // Testing first before subtracting keeps ntris - first from wrapping. With 10
            // triangles, a run 8+3 fails because 3 > 2, while 10+0 passes.
            if (run.first > m->ntris || run.count > m->ntris - run.first) violation("object \"%s\": run %u+%u of %u", object.name, run.first, run.count, m->ntris);
            // The previous run has already passed the bounds test, so this sum cannot wrap.
            // Touching runs are fine: 0+4 may be followed by one starting at 4.
            if (r && run.first < object.runs[r - 1].first + object.runs[r - 1].count) violation("object \"%s\": runs out of order", object.name);
            // Only the first run may be empty, which lets an object without triangles still have
            // the one run required above.
            if (r && run.count == 0) violation("object \"%s\": an empty run after its first", object.name);
            // Unlike groups, objects need not cover every triangle, so no total is compared
            // afterwards.
            for (unsigned int t = run.first; t < run.first + run.count && t < m->ntris; ++t)
                if (inObject[t]++) violation("triangle %u in two objects", t);
        }
    }
}

void checkNoOpenFiles()
{
    // Any descriptor still naming a scratch file (deleted or not) was left
    // open by the library; libFuzzer's own descriptors name other files.
    DIR* dir = opendir("/proc/self/fd");
    if (!dir) violation("cannot list /proc/self/fd");
    while (const dirent* entry = readdir(dir)) {
        char link[64], target[512];
        std::snprintf(link, sizeof link, "/proc/self/fd/%s", entry->d_name);
        // readlink adds no terminator, so one byte is kept back for it.
        const ssize_t length = readlink(link, target, sizeof target - 1);
        // Entries that are not links, such as "." and "..", make readlink fail and are passed
        // over.
        if (length <= 0) continue;
        target[length] = '\0';
        // A substring search, because Linux appends " (deleted)" to the target of an unlinked file
        // and the directory's suffix is random.
        if (std::strstr(target, "/velmora-fuzz-")) {
            closedir(dir);
            violation("descriptor %s left open on %s", entry->d_name, target);
        }
    }
    closedir(dir);
}

} // namespace fuzz
