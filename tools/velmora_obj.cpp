// velmora-obj: inspect and convert OBJ models with the Velmora model library.
#include <getopt.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "glm/glm.h"

namespace {

const char* const usage =
    "Usage: velmora-obj info FILE\n"
    "       velmora-obj convert [OPTION]... IN OUT\n"
    "\n"
    "info prints the counts, groups, materials and extents of the OBJ model FILE.\n"
    "convert reads IN, applies the operations in the order given, and writes OUT\n"
    "(with its material library beside it when materials are written).\n"
    "\n"
    "Operations:\n"
    "  --fit                    centre the model and scale it into the unit cube\n"
    "  --scale=FACTOR           multiply every vertex by FACTOR\n"
    "  --move=X,Y,Z             add (X, Y, Z) to every vertex\n"
    "  --flip                   reverse the winding of every triangle\n"
    "  --facet-normals          compute one normal per triangle\n"
    "  --smooth-normals=ANGLE   compute facet and smoothed vertex normals, creasing\n"
    "                           where facets meet at more than ANGLE degrees\n"
    "  --weld=EPSILON           merge vertices closer than EPSILON on every axis\n"
    "  --planar-uv              texture coordinates from the x and z of each vertex\n"
    "  --spherical-uv           texture coordinates from each vertex normal\n"
    "\n"
    "Output (without any of these, OUT gets what the model has: smooth normals,\n"
    "texture coordinates and materials when present):\n"
    "  --write-smooth           write the vertex normals\n"
    "  --write-flat             write the facet normals\n"
    "  --write-uv               write the texture coordinates\n"
    "  --write-materials        write the materials and their library\n"
    "\n"
    "  -h, --help               show this help and exit\n"
    "\n"
    "Exit status: 0 on success, 1 on any error (bad option, unreadable or\n"
    "malformed file, file that cannot be written).\n";

// Set by the error handler: the library's operation has given up.
bool libraryFailed = false;

// Keeps the library's failures from ending the process: the tool reports
// them itself and exits with the status the library asked for.
void recordFailure(int status, const char* message, void* user)
{
    std::fprintf(stderr, "velmora-obj: %s", message);
    if (!*message || message[std::strlen(message) - 1] != '\n') std::fputc('\n', stderr);
    *static_cast<int*>(user) = status;
    libraryFailed = true;
}

int failureStatus = 1;

// A usage error: the message, a pointer to --help, status 1.
[[noreturn]] void die(const std::string& message)
{
    std::fprintf(stderr, "velmora-obj: %s\nTry 'velmora-obj --help' for more information.\n", message.c_str());
    std::exit(1);
}

[[noreturn]] void dieFromLibrary()
{
    std::exit(failureStatus ? failureStatus : 1);
}

// Parses a finite float that fills the whole text.
bool parseFloat(const char* text, float* value)
{
    if (!text || !*text) return false;
    errno = 0;
    char* end = nullptr;
    const double parsed = std::strtod(text, &end);
    if (*end || errno == ERANGE || !std::isfinite(parsed)) return false;
    *value = static_cast<float>(parsed);
    return std::isfinite(*value);
}

bool parseVector(const char* text, float vector[3])
{
    std::string rest = text ? text : "";
    for (int k = 0; k < 3; ++k) {
        const size_t comma = rest.find(',');
        const bool last = k == 2;
        if (last != (comma == std::string::npos)) return false;
        const std::string part = rest.substr(0, comma);
        if (!parseFloat(part.c_str(), &vector[k])) return false;
        rest = last ? "" : rest.substr(comma + 1);
    }
    return true;
}

GlmModel* readModel(const char* path)
{
    GlmModel* model = glmReadOBJ(path);
    if (!model || libraryFailed) {
        if (model) glmReleaseModel(model);
        dieFromLibrary();
    }
    return model;
}

void printColour(const char* label, const float colour[4])
{
    std::printf(" %s %g %g %g %g", label, colour[0], colour[1], colour[2], colour[3]);
}

int info(const char* path)
{
    GlmModel* model = readModel(path);
    std::printf("model: %s\n", model->path);
    std::printf("material library: %s\n", model->mtllib ? model->mtllib : "(none)");
    std::printf("vertices: %u\n", model->nverts);
    std::printf("normals: %u\n", model->nnorms);
    std::printf("texture coordinates: %u\n", model->nuvs);
    std::printf("triangles: %u\n", model->ntris);

    // The list runs newest first; show the groups in the order of the file.
    std::vector<const GlmGroup*> groups;
    for (const GlmGroup* group = model->grps; group; group = group->next) groups.push_back(group);
    std::printf("groups: %u\n", model->ngrps);
    for (auto it = groups.rbegin(); it != groups.rend(); ++it) {
        const GlmGroup* group = *it;
        const char* material = model->mtls && group->material < model->nmtls && model->mtls[group->material].name
                                   ? model->mtls[group->material].name : "(none)";
        std::printf("  \"%s\": %u triangles, material \"%s\"\n", group->name, group->ntris, material);
    }

    std::printf("materials: %u\n", model->nmtls);
    for (unsigned int i = 0; i < model->nmtls; ++i) {
        const GlmMaterial& m = model->mtls[i];
        std::printf("  \"%s\":", m.name ? m.name : "");
        printColour("ambient", m.ambient);
        printColour("diffuse", m.diffuse);
        printColour("specular", m.specular);
        std::printf(" shininess %g\n", m.shininess);
    }

    if (model->nverts > 0) {
        float extents[3];
        glmExtents(model, extents);
        std::printf("extents: %g %g %g\n", extents[0], extents[1], extents[2]);
    } else {
        std::printf("extents: (no vertices)\n");
    }
    glmReleaseModel(model);
    return 0;
}

enum Option {
    optFit = 256, optScale, optMove, optFlip, optFacetNormals, optSmoothNormals, optWeld,
    optPlanar, optSpherical, optWriteSmooth, optWriteFlat, optWriteUv, optWriteMaterials,
};

struct Operation {
    int option;
    float value;
    float vector[3];
};

const option longOptions[] = {
    {"fit", no_argument, nullptr, optFit},
    {"scale", required_argument, nullptr, optScale},
    {"move", required_argument, nullptr, optMove},
    {"flip", no_argument, nullptr, optFlip},
    {"facet-normals", no_argument, nullptr, optFacetNormals},
    {"smooth-normals", required_argument, nullptr, optSmoothNormals},
    {"weld", required_argument, nullptr, optWeld},
    {"planar-uv", no_argument, nullptr, optPlanar},
    {"spherical-uv", no_argument, nullptr, optSpherical},
    {"write-smooth", no_argument, nullptr, optWriteSmooth},
    {"write-flat", no_argument, nullptr, optWriteFlat},
    {"write-uv", no_argument, nullptr, optWriteUv},
    {"write-materials", no_argument, nullptr, optWriteMaterials},
    {"help", no_argument, nullptr, 'h'},
    {nullptr, 0, nullptr, 0},
};

void apply(GlmModel* model, const Operation& op)
{
    switch (op.option) {
    case optFit:
        if (model->nverts > 0) glmFitUnitCube(model);
        break;
    case optScale: glmScaleModel(model, op.value); break;
    case optMove: glmMoveModel(model, op.vector); break;
    case optFlip: glmFlipWinding(model); break;
    case optFacetNormals: glmComputeFacetNormals(model); break;
    case optSmoothNormals:
        glmComputeFacetNormals(model);
        glmVertexNormals(model, op.value);
        break;
    case optWeld: glmMergeVertices(model, op.value); break;
    case optPlanar: glmPlanarTexCoords(model); break;
    case optSpherical:
        if (!model->normals) {
            std::fputs("velmora-obj: --spherical-uv needs vertex normals: give --smooth-normals first\n", stderr);
            glmReleaseModel(model);
            std::exit(1);
        }
        glmSphereTexCoords(model);
        break;
    }
}

int convert(int argc, char** argv)
{
    std::vector<Operation> operations;
    unsigned int writeMode = 0;
    bool writeChosen = false;

    optind = 1;
    opterr = 0;
    int c;
    while ((c = getopt_long(argc, argv, ":h", longOptions, nullptr)) != -1) {
        Operation op{c, 0, {0, 0, 0}};
        switch (c) {
        case 'h': std::fputs(usage, stdout); return 0;
        case optScale:
            if (!parseFloat(optarg, &op.value)) die(std::string("--scale needs a number, not '") + optarg + "'");
            break;
        case optSmoothNormals:
            if (!parseFloat(optarg, &op.value)) die(std::string("--smooth-normals needs an angle in degrees, not '") + optarg + "'");
            break;
        case optWeld:
            if (!parseFloat(optarg, &op.value)) die(std::string("--weld needs a number, not '") + optarg + "'");
            break;
        case optMove:
            if (!parseVector(optarg, op.vector)) die(std::string("--move needs X,Y,Z, not '") + optarg + "'");
            break;
        case optWriteSmooth: writeMode |= DRAW_SMOOTH; writeChosen = true; continue;
        case optWriteFlat: writeMode |= DRAW_FLAT; writeChosen = true; continue;
        case optWriteUv: writeMode |= DRAW_TEXTURE; writeChosen = true; continue;
        case optWriteMaterials: writeMode |= DRAW_MATERIAL; writeChosen = true; continue;
        case ':': die(std::string("option '") + argv[optind - 1] + "' needs a value");
        case '?': die(std::string("unknown option '") + argv[optind - 1] + "'");
        default: break;
        }
        operations.push_back(op);
    }
    if (argc - optind != 2) die("convert needs IN and OUT");
    const char* in = argv[optind];
    const char* out = argv[optind + 1];

    GlmModel* model = readModel(in);
    for (const Operation& op : operations) apply(model, op);

    if (!writeChosen) {
        if (model->normals) writeMode |= DRAW_SMOOTH;
        if (model->uvs) writeMode |= DRAW_TEXTURE;
        if (model->mtls) writeMode |= DRAW_MATERIAL;
    }
    glmWriteOBJ(model, out, writeMode);
    glmReleaseModel(model);
    if (libraryFailed) dieFromLibrary();
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    glmSetErrorHandler(recordFailure, &failureStatus);
    if (argc >= 2 && (std::strcmp(argv[1], "-h") == 0 || std::strcmp(argv[1], "--help") == 0)) {
        std::fputs(usage, stdout);
        return 0;
    }
    if (argc < 2) die("no command given: use info or convert");
    const std::string command = argv[1];
    if (command == "info") {
        if (argc != 3) die("info needs exactly one FILE");
        return info(argv[2]);
    }
    if (command == "convert") return convert(argc - 1, argv + 1);
    die(std::string("unknown command '") + argv[1] + "': use info or convert");
}
