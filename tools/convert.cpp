#include "convert.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string_view>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "glm/files.h"
#include "glm/glm.h"
#include "glm/threads.h"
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
    const unsigned int form = request.asRead ? WRITE_AS_READ : 0;
    if (request.writeChosen) return request.writeMode | form;
    unsigned int mode = form;
    if (model->normals) mode |= DRAW_SMOOTH;
    if (model->uvs) mode |= DRAW_TEXTURE;
    if (model->mtls) mode |= DRAW_MATERIAL;
    return mode;
}

[[noreturn]] void failToWrite(const std::string& shown, int error)
{
    failCommand(kExitFailure, "can't write file " + quoted(shown) + ": " + std::strerror(error));
}

// Makes what file holds for target durable, unless error already tells why
// it cannot be; a failure discards it and ends the command.
void finishFile(OutputFile& file, const std::string& target, int error)
{
    if (!error) error = glm_detail::finishOutput(file);
    if (error) {
        glm_detail::discardOutput(file);
        failToWrite(target, error);
    }
}

// bytes on their way to target through the library's all-or-nothing writer,
// complete and durable; commitFile puts them in its place. A file opened
// already is written as it is, unless opening it failed (openError).
void prepareFile(OutputFile& file, const std::string& target, const char* bytes, size_t size, int openError = 0)
{
    int error = openError;
    if (!error && file.fd < 0) error = glm_detail::openOutput(file, target);
    if (!error) error = glm_detail::writeOutput(file, bytes, size);
    finishFile(file, target, error);
}

void commitFile(OutputFile& file, const std::string& shown)
{
    if (const int error = glm_detail::commitOutput(file)) failToWrite(shown, error);
}

// The bytes of the regular file at path, read completely, and its status;
// anything else (a FIFO, a device) fails at once, naming it as shown.
std::string readLibrary(const std::string& path, const std::string& shown, struct stat& identity)
{
    std::string bytes;
    const std::string reason = readRegularFile(path, bytes, identity);
    if (!reason.empty()) failCommand(kExitFailure, "can't read material library " + quoted(shown) + ": " + reason);
    return bytes;
}

// Whether a material library's line with this keyword names an image file:
// map_aat names none, it turns the textures' anti-aliasing on.
bool namesTexture(std::string_view keyword)
{
    static constexpr std::string_view kOthers[] = {"bump", "norm", "disp", "decal", "refl"};
    return (keyword.substr(0, 4) == "map_" && keyword != "map_aat") ||
           std::find(std::begin(kOthers), std::end(kOthers), keyword) != std::end(kOthers);
}

// A directory as an absolute path, its links resolved as far as it exists
// and can be searched.
std::filesystem::path resolvedDirectory(const std::filesystem::path& directory)
{
    namespace fs = std::filesystem;
    std::error_code error;
    fs::path absolute = fs::absolute(directory, error);
    if (error) return directory.lexically_normal();
    fs::path resolved = fs::weakly_canonical(absolute, error);
    return error ? absolute.lexically_normal() : resolved;
}

std::filesystem::path directoryOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::filesystem::path(".") : std::filesystem::path(path.substr(0, slash + 1));
}

// Whether a name is absolute where the library may have been written on
// Windows: a drive ("C:\", "C:/") or a share ("\\server").
bool isWindowsAbsolute(const std::string& name)
{
    const bool drive = name.size() > 2 && std::isalpha(static_cast<unsigned char>(name[0])) && name[1] == ':' &&
                       (name[2] == '\\' || name[2] == '/');
    return drive || name.compare(0, 2, "\\\\") == 0;
}

// A relative texture name as seen from from, named from to instead: the
// same file, its directory's links resolved; the absolute path where no
// relative one reaches it.
std::string rebasedName(const std::filesystem::path& from, const std::filesystem::path& to, const std::string& name)
{
    const std::filesystem::path old = from / name;
    const std::filesystem::path file = resolvedDirectory(old.parent_path()) / old.filename();
    const std::filesystem::path relative = file.lexically_relative(to);
    return relative.empty() ? file.string() : relative.string();
}

// The library's bytes with the image file of each map line named so that
// it is the same file seen from target's directory (an absolute name stays
// as it is, and one absolute on Windows that names no file here), and a
// warning for each that does not exist; every other byte stays.
std::string rebaseTextures(const std::string& bytes, const std::string& source, const std::string& shown,
                           const std::string& target)
{
    namespace fs = std::filesystem;
    const fs::path from = resolvedDirectory(directoryOf(source));
    const fs::path to = resolvedDirectory(directoryOf(target));
    const bool moved = from != to;
    const auto isLineEnd = [](char c) { return c == '\n' || c == '\r'; };
    const auto isBlank = [](char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f'; };
    std::string rebased;
    size_t copied = 0; // bytes before this position are in rebased, or unchanged when it is empty
    for (size_t line = 0; line < bytes.size();) {
        size_t end = line;
        while (end < bytes.size() && !isLineEnd(bytes[end])) ++end;
        size_t word = line;
        while (word < end && isBlank(bytes[word])) ++word;
        size_t rest = word;
        while (rest < end && !isBlank(bytes[rest])) ++rest;
        const std::string_view keyword(bytes.data() + word, rest - word);
        if (rest > word && namesTexture(keyword) && end - rest <= UINT32_MAX) {
            const size_t start = rest + glmTextureFileOffset(bytes.data() + rest, static_cast<unsigned int>(end - rest));
            // The reader's name ends at a NUL, as every name does; what
            // follows it on the line stays as it is.
            const size_t stop = std::min(end, bytes.find('\0', start));
            const std::string name = bytes.substr(start, stop - start);
            if (!name.empty()) {
                std::error_code error;
                const bool missing = !fs::exists(texturePathOf(source, name), error);
                if (missing)
                    keepWarning("texture \"" + escapeText(name, true) + "\" of material library \"" + escapeText(shown, true) +
                         "\" does not exist");
                if (moved && name[0] != '/' && !(missing && isWindowsAbsolute(name))) {
                    std::string renamed = rebasedName(from, to, name);
                    // The reader must find the new name where the old one
                    // began: one it would take for an option, a number of
                    // one or blanks ("-bm", "2", " x/a.png") starts from the
                    // copy's folder.
                    const std::string reread = bytes.substr(rest, start - rest) + renamed;
                    if (reread.size() <= UINT32_MAX &&
                        glmTextureFileOffset(reread.data(), static_cast<unsigned int>(reread.size())) != start - rest)
                        renamed = "./" + renamed;
                    if (renamed != name) {
                        rebased.append(bytes, copied, start - copied);
                        rebased += renamed;
                        copied = stop;
                    }
                }
            }
        }
        line = end < bytes.size() ? end + 1 : end;
    }
    if (copied == 0) return bytes;
    rebased.append(bytes, copied, std::string::npos);
    return rebased;
}

// IN's material library on its way to target, byte for byte but for the
// image files its map lines name, rebased to name them from target's
// place; the model's mtllib becomes the copy's name. Nothing is copied when
// target already is IN's library.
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
    if (!isSource) {
        const std::string copied = rebaseTextures(bytes, source, model->mtllib, target);
        prepareFile(copy, target, copied.data(), copied.size());
    }

    char* renamed = static_cast<char*>(std::malloc(name.size() + 1));
    if (!renamed) failCommand(kExitFailure, "out of memory");
    std::memcpy(renamed, name.c_str(), name.size() + 1);
    std::free(model->mtllib);
    model->mtllib = renamed;
}

// The room for a whole .glb of size bytes in file, mapped, its pages had on
// crew; null where it cannot be mapped or its pages cannot all be had: it
// is then written from memory, which tells why. The file is opened here;
// error is why it could not be.
char* mapGlb(OutputFile& file, const std::string& out, size_t size, glm_detail::WorkCrew& crew, int& error)
{
    error = glm_detail::openOutput(file, out);
    if (error || !glm_detail::mapOutput(file, size)) return nullptr;
    glm_detail::growOutput(file, size);
    constexpr size_t kPiece = size_t{4} << 20;
    std::atomic<bool> had{glm_detail::inMap(file, 0, size)};
    if (had) {
        glm_detail::workOnJobs(crew, (size - 1) / kPiece + 1, [&](size_t piece) {
            const size_t from = piece * kPiece;
            if (had && !glm_detail::populateOutput(file, from, std::min(kPiece, size - from))) had = false;
        });
    }
    if (had) return file.map;
    error = glm_detail::unmapOutput(file, 0);
    return nullptr;
}

void writeGltf(const GlmModel* model, const std::string& out, unsigned int mode, bool binary, unsigned int threads)
{
    // A stream is written where it stands, as the shell opened it; a .glb
    // file is made in place where it can be.
    const int descriptor = descriptorNamedBy(out, false);
    OutputFile file;
    int openError = 0;
    GltfPlace place = nullptr;
    if (binary && descriptor < 0)
        place = [&](size_t size, glm_detail::WorkCrew& crew) { return mapGlb(file, out, size, crew, openError); };
    const GltfOutput gltf = encodeGltf(model, mode, binary, threads, place);
    for (const std::string& warning : gltf.warnings) keepWarning(warning);
    if (!gltf.written) failCommand(kExitFailure, "can't write glTF file " + quoted(out) + ": " + gltf.problem);
    if (descriptor >= 0) {
        const int error = glm_detail::writeAll(descriptor, gltf.bytes.get(), gltf.size);
        if (error == EPIPE) endAsClosedPipe();
        if (error) failCommand(kExitFailure, "can't write " + quoted(out) + ": " + std::strerror(error));
        return;
    }
    if (gltf.bytes) prepareFile(file, out, gltf.bytes.get(), gltf.size, openError);
    else finishFile(file, out, glm_detail::unmapOutput(file, gltf.size));
    commitFile(file, out);
}

// The plain OBJ form has no vertex colours and no o lines: say so where the
// model has them, rather than lose them without a word.
void warnOfWhatPlainObjLeavesOut(const GlmModel* model, unsigned int mode)
{
    if (mode & WRITE_AS_READ) return;
    if (model->colors) keepWarning("vertex colours left out of the OBJ: --as-read writes them");
    if (model->objects && model->nobjects > 0) keepWarning("o objects left out of the OBJ: --as-read writes them");
}

void writeObj(GlmModel* model, const ConvertRequest& request, unsigned int mode)
{
    warnOfWhatPlainObjLeavesOut(model, mode);
    const int descriptor = descriptorNamedBy(request.out, false);
    std::string libraryTarget;
    // A library read leniently that could not be opened has nothing to copy:
    // the writer leaves the materials out, with its warning.
    if ((mode & DRAW_MATERIAL) && model->mtllib && model->mtls) {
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
    // after it: a failure on the way leaves both old files as they were. A
    // descriptor OUT names must be one the command was given, open before
    // the copy's own could take its number: else writing it fails, no copy
    // made.
    OutputFile libraryCopy;
    const bool outThere = descriptor < 0 || fcntl(descriptor, F_GETFD) >= 0;
    if (!libraryTarget.empty() && outThere) prepareLibraryCopy(model, libraryTarget, request.out, request.in, libraryCopy);

    if (descriptor >= 0) {
        writeObjToStream(model, descriptor, request.out, mode, request.threads);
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
    ModelPtr model = readInput(request.in, request.threads, request.strict);
    if (readNothing(model.get())) {
        forgetWarnings();
        failCommand(kExitFailure, nothingReadMessage(request.in) + "; nothing written");
    }

    // OUT may be IN (the model is read completely first), but never the
    // library IN's materials came from.
    if (model->mtllib && !writesToStream(request.out) && sameFile(request.out, libraryPathOf(model.get())))
        failCommand(kExitFailure, "OUT " + quoted(request.out) + " is IN's material library; nothing written");

    for (const Operation& op : request.operations) apply(model.get(), op);

    const unsigned int mode = writeModeFor(request, model.get());
    if (request.format == formatObj) writeObj(model.get(), request, mode);
    else writeGltf(model.get(), request.out, mode, request.format == formatGlb, request.threads);
}
