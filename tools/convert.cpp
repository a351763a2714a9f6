#include "convert.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "glm/files.h"
#include "glm/glm.h"
#include "gltf_export.h"
#include "standard_streams.h"
#include "tool.h"

using glm_detail::OutputFile;
using glm_detail::sameFile;

namespace {

std::string quoted(const std::string& name)
{
    return "\"" + escapeText(name, true) + "\"";
}

std::string lastComponentOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// OUT with ".mtl" in place of its extension (or added, when it has none).
std::string libraryNameFor(const std::string& out)
{
    const size_t slash = out.rfind('/');
    const size_t start = slash == std::string::npos ? 0 : slash + 1;
    const size_t dot = out.rfind('.');
    if (dot == std::string::npos || dot <= start) return out + ".mtl";
    return out.substr(0, dot) + ".mtl";
}

bool endsWithIgnoringCase(const std::string& text, const char* suffix)
{
    const size_t length = std::strlen(suffix);
    return text.size() >= length && strcasecmp(text.c_str() + text.size() - length, suffix) == 0;
}

// An mtllib line ends at its line end and the reader takes its second word,
// so a name with a blank or a line break does not read back.
bool fitsMtllibLine(const std::string& name)
{
    return !name.empty() && name.find_first_of(" \t\v\f\r\n") == std::string::npos;
}

void fitModel(GlmModel* model)
{
    const Bounds bounds = measureBounds(model);
    bool extent = false;
    float largest = 0;
    for (int axis = 0; axis < 3; ++axis) {
        if (bounds.max[axis] > bounds.min[axis]) extent = true;
        largest = glmLargest(largest, glmAbsValue(bounds.max[axis]) + glmAbsValue(bounds.min[axis]));
    }
    // Without extent the library's scale would be 2 / 0, and every vertex NaN.
    if (!extent) {
        keepWarning("--fit left out: every vertex is at one point, so the model has no extent to fit");
    } else if (!std::isfinite(largest)) {
        keepWarning("--fit left out: the model's extent is beyond float range");
    } else {
        glmFitUnitCube(model);
    }
}

void apply(GlmModel* model, const Operation& op)
{
    switch (op.kind) {
    case operationFit: fitModel(model); break;
    case operationScale: glmScaleModel(model, op.value); break;
    case operationMove: glmMoveModel(model, op.vector); break;
    case operationFlip: glmFlipWinding(model); break;
    case operationFacetNormals: glmComputeFacetNormals(model); break;
    case operationSmoothNormals:
        glmComputeFacetNormals(model);
        glmVertexNormals(model, op.value);
        break;
    case operationWeld: glmMergeVertices(model, op.value); break;
    case operationPlanarUv: glmPlanarTexCoords(model); break;
    case operationSphericalUv:
        if (!model->normals) {
            keepWarning("--spherical-uv left out: it needs vertex normals, which --smooth-normals before it makes");
            break;
        }
        glmSphereTexCoords(model);
        break;
    }
    checkLibrary();
}

// The DRAW_ flags OUT is written with: those chosen, or what the model has.
unsigned int writeModeFor(const ConvertRequest& request, const GlmModel* model)
{
    if (request.writeChosen) return request.writeMode;
    unsigned int mode = 0;
    if (model->normals) mode |= DRAW_SMOOTH;
    if (model->uvs) mode |= DRAW_TEXTURE;
    if (model->mtls) mode |= DRAW_MATERIAL;
    return mode;
}

// IN's material library as the reader found it: beside IN's path.
std::string libraryPathOf(const GlmModel* model)
{
    return glm_detail::directoryPart(model->path) + model->mtllib;
}

[[noreturn]] void failToWrite(const std::string& shown, int error)
{
    failCommand(kExitFailure, "can't write file " + quoted(shown) + ": " + std::strerror(error));
}

// bytes on their way to target through the library's all-or-nothing writer,
// complete and durable; commitFile puts them in its place.
void prepareFile(OutputFile& file, const std::string& target, const std::string& bytes)
{
    int error = glm_detail::openOutput(file, target);
    if (!error) error = glm_detail::writeOutput(file, bytes.data(), bytes.size());
    if (!error) error = glm_detail::finishOutput(file);
    if (error) {
        glm_detail::discardOutput(file);
        failToWrite(target, error);
    }
}

void commitFile(OutputFile& file, const std::string& shown)
{
    if (const int error = glm_detail::commitOutput(file)) failToWrite(shown, error);
}

// The bytes of the regular file at path, read completely, and its status;
// anything else (a FIFO, a device) fails at once, naming it as shown.
std::string readLibrary(const std::string& path, const std::string& shown, struct stat& identity)
{
    const auto failToRead = [&](const std::string& reason) {
        failCommand(kExitFailure, "can't read material library " + quoted(shown) + ": " + reason);
    };
    const int fd = glm_detail::openRegularFile(path.c_str(), identity);
    if (fd == glm_detail::kNotRegular) failToRead("not a regular file");
    if (fd < 0) failToRead(std::strerror(errno));
    std::string bytes;
    std::vector<char> buffer(1 << 16);
    int error = 0;
    for (;;) {
        const ssize_t got = read(fd, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) error = errno;
        if (got <= 0) break;
        bytes.append(buffer.data(), static_cast<size_t>(got));
    }
    close(fd);
    if (error) failToRead(std::strerror(error));
    return bytes;
}

// IN's material library, byte for byte, on its way to target; the model's
// mtllib becomes the copy's name. Nothing is copied when target already is
// IN's library.
void prepareLibraryCopy(GlmModel* model, const std::string& target, const std::string& out, const std::string& in,
                        OutputFile& copy)
{
    const std::string name = lastComponentOf(target);
    if (!fitsMtllibLine(name))
        failCommand(kExitFailure, "the material library's copy would be named " + quoted(name) +
                               ", which an mtllib line can't carry (a blank or a line break): give it another name");
    if (!writesToStream(out) && sameFile(target, out))
        failCommand(kExitFailure, "the material library's copy " + quoted(target) + " would be written over OUT itself");
    if (descriptorNamedBy(in, true) < 0 && sameFile(target, in))
        failCommand(kExitFailure, "the material library's copy " + quoted(target) + " would be written over IN");

    const std::string source = libraryPathOf(model);
    struct stat sourceIdentity;
    const std::string bytes = readLibrary(source, model->mtllib, sourceIdentity);
    struct stat targetIdentity;
    const bool isSource = stat(target.c_str(), &targetIdentity) == 0 && sameFile(targetIdentity, sourceIdentity);
    if (!isSource) prepareFile(copy, target, bytes);

    char* renamed = static_cast<char*>(std::malloc(name.size() + 1));
    if (!renamed) failCommand(kExitFailure, "out of memory");
    std::memcpy(renamed, name.c_str(), name.size() + 1);
    std::free(model->mtllib);
    model->mtllib = renamed;
}

void writeGltf(const GlmModel* model, const std::string& out, unsigned int mode, bool binary)
{
    const GltfOutput gltf = encodeGltf(model, mode, binary);
    for (const std::string& warning : gltf.warnings) keepWarning(warning);
    if (!gltf.written) failCommand(kExitFailure, "can't write glTF file " + quoted(out) + ": " + gltf.problem);
    // A stream is written where it stands, as the shell opened it.
    const int descriptor = descriptorNamedBy(out, false);
    if (descriptor >= 0) {
        const int error = glm_detail::writeAll(descriptor, gltf.bytes.data(), gltf.bytes.size());
        if (error == EPIPE) endAsClosedPipe();
        if (error) failCommand(kExitFailure, "can't write " + quoted(out) + ": " + std::strerror(error));
        return;
    }
    OutputFile file;
    prepareFile(file, out, gltf.bytes);
    commitFile(file, out);
}

void writeObj(GlmModel* model, const ConvertRequest& request, unsigned int mode, PrivateDirectory& directory)
{
    const int descriptor = descriptorNamedBy(request.out, false);
    std::string libraryTarget;
    if ((mode & DRAW_MATERIAL) && model->mtllib) {
        if (!writesToStream(request.out)) {
            libraryTarget = libraryNameFor(request.out);
        } else if (!request.mtl.empty()) {
            libraryTarget = request.mtl;
        } else {
            keepWarning("materials left out: OUT '" + escapeText(request.out, false) +
                 "' is a stream, and its material library needs --mtl=FILE");
            mode &= ~DRAW_MATERIAL;
        }
    }

    if (!request.mtl.empty() && libraryTarget.empty()) keepWarning("--mtl=FILE left unused: no material library is written");

    // The copy is complete before the OBJ is written and takes its place only
    // after it: a failure on the way leaves both old files as they were.
    OutputFile libraryCopy;
    if (!libraryTarget.empty()) prepareLibraryCopy(model, libraryTarget, request.out, request.in, libraryCopy);

    if (descriptor >= 0) {
        StandardOutputPump pump(directory, descriptor, request.out);
        glmWriteOBJWithoutMTLParallel(model, pump.path().c_str(), mode, request.threads);
        const int error = pump.finish();
        if (error == EPIPE) endAsClosedPipe();
        checkLibrary();
        if (error) failCommand(kExitFailure, "can't write " + quoted(request.out) + ": " + std::strerror(error));
    } else {
        glmWriteOBJWithoutMTLParallel(model, request.out.c_str(), mode, request.threads);
        checkLibrary();
    }
    commitFile(libraryCopy, libraryTarget);
}

} // namespace

bool writesToStream(const std::string& out)
{
    struct stat status;
    return descriptorNamedBy(out, false) >= 0 ||
           (stat(out.c_str(), &status) == 0 && !S_ISREG(status.st_mode) && !S_ISDIR(status.st_mode));
}

bool formatNamedBy(const std::string& out, OutputFormat* format)
{
    const struct {
        const char* extension;
        OutputFormat format;
    } known[] = {{".obj", formatObj}, {".glb", formatGlb}, {".gltf", formatGltf}};
    for (const auto& k : known) {
        if (endsWithIgnoringCase(out, k.extension)) {
            *format = k.format;
            return true;
        }
    }
    return false;
}

void convertModel(const ConvertRequest& request)
{
    PrivateDirectory directory;
    ModelPtr model = readInput(request.in, directory, request.threads);
    if (readNothing(model.get())) failCommand(kExitFailure, nothingReadMessage(request.in) + "; nothing written");

    // OUT may be IN (the model is read completely first), but never the
    // library IN's materials came from.
    if (model->mtllib && !writesToStream(request.out) && sameFile(request.out, libraryPathOf(model.get())))
        failCommand(kExitFailure, "OUT " + quoted(request.out) + " is IN's material library; nothing written");

    for (const Operation& op : request.operations) apply(model.get(), op);

    const unsigned int mode = writeModeFor(request, model.get());
    if (request.format == formatObj) writeObj(model.get(), request, mode, directory);
    else writeGltf(model.get(), request.out, mode, request.format == formatGlb);
}
