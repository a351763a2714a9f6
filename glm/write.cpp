// The OBJ and MTL writers: checked, all-or-nothing writes, and the names
// they take from the model kept inside the output's directory. See glm.h for the interface.

// Assertions guard the library's preconditions in every build type.
#undef NDEBUG
#include <cassert>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>

#include <sys/stat.h>

#include "glm/internal.h"

using namespace glm_detail;

namespace {

// ---- Text files ---------------------------------------------------------------
//
// A file is written through the library's one all-or-nothing writer
// (files.h): to a temporary in its target's directory, renamed over the
// target only once complete, so that a failed or interrupted write leaves
// the file that was there as it was; a standard stream is written through
// its descriptor, a device or a pipe in place.

// Output gathered in large blocks: a model of millions of vertices costs a
// few hundred writes, not one formatted call per number.
struct TextFile {
    const char* who = "";   // the writer that reports its failures
    std::string shown;      // the file's name in messages
    OutputFile file;
    size_t used = 0;
    char block[1 << 16];
};

// Thrown when writing a file fails: the writer removes what it was writing,
// then reports the failure.
struct WriteFailed {
    const TextFile* file;
};

// Closes the file and removes the temporary: the target stays as it was.
void discardText(TextFile& out)
{
    discardOutput(out.file);
}

// Opens what writing name goes to: false, with nothing made, when it cannot
// be opened for writing.
bool openText(TextFile& out, const char* who, const std::string& name)
{
    out.who = who;
    out.shown = name;
    return openOutput(out.file, name) == 0;
}

void flushText(TextFile& out)
{
    if (writeOutput(out.file, out.block, out.used) != 0) throw WriteFailed{&out};
    out.used = 0;
}

// Writes out what is gathered and makes it durable, so that the rename in
// commitText can never put a short file in the target's place.
void finishText(TextFile& out)
{
    flushText(out);
    if (finishOutput(out.file) != 0) throw WriteFailed{&out};
}

// Puts the finished file in the target's place.
void commitText(TextFile& out)
{
    if (commitOutput(out.file) != 0) throw WriteFailed{&out};
}

// ---- Formatting ---------------------------------------------------------------

// Room for any number we write: a sign, 39 digits, '.', 6 decimals.
constexpr size_t kLongestNumber = 64;

// Returns where the next count bytes (count <= block size) go.
char* reserveText(TextFile& out, size_t count)
{
    if (out.used + count > sizeof out.block) flushText(out);
    return out.block + out.used;
}

// A null text (a material the MTL reader never named) writes nothing.
void putText(TextFile& out, const char* text)
{
    if (!text) return;
    for (size_t length = std::strlen(text); length > 0;) {
        if (out.used == sizeof out.block) flushText(out);
        const size_t piece = std::min(length, sizeof out.block - out.used);
        std::memcpy(out.block + out.used, text, piece);
        out.used += piece;
        text += piece;
        length -= piece;
    }
}

char* formatIndex(char* at, unsigned int value)
{
    return std::to_chars(at, at + kLongestNumber, value).ptr;
}

// "%f": the exact binary value rounded to six decimals, ties to even, with a
// '.' whatever locale the calling program has set.
char* formatFixed(char* at, double value)
{
    return std::to_chars(at, at + kLongestNumber, value, std::chars_format::fixed, 6).ptr;
}

// The same text for a float, several times faster: a float is m * 2^e with
// m below 2^24, so below 2^63 the rounding to millionths is integer work.
char* formatFixed(char* at, float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    const uint32_t biased = (bits >> 23) & 0xff;
    if (biased >= 127 + 63) return formatFixed(at, static_cast<double>(value)); // huge, inf, nan
    uint64_t mantissa = bits & 0x7fffff;
    int exponent = -149;                                                       // subnormal
    if (biased != 0) {
        mantissa |= 0x800000;
        exponent = static_cast<int>(biased) - 150;
    }
    uint64_t whole = 0;
    uint64_t millionths = 0;
    if (exponent >= 0) {
        whole = mantissa << exponent;
    } else {
        const uint64_t scaled = mantissa * 1000000; // below 2^44
        const int shift = -exponent;
        uint64_t rounded = 0;                       // below 0.5 when shift >= 64
        if (shift < 64) {
            const uint64_t half = uint64_t(1) << (shift - 1);
            const uint64_t rest = scaled & ((half << 1) - 1);
            rounded = scaled >> shift;
            if (rest > half || (rest == half && (rounded & 1))) ++rounded;
        }
        whole = rounded / 1000000;
        millionths = rounded % 1000000;
    }
    if (bits >> 31) *at++ = '-';
    at = std::to_chars(at, at + kLongestNumber, whole).ptr;
    *at++ = '.';
    for (int digit = 5; digit >= 0; --digit) {
        at[digit] = static_cast<char>('0' + millionths % 10);
        millionths /= 10;
    }
    return at + 6;
}

// "keyword %f %f ...\n" with count components.
void putVector(TextFile& out, const char* keyword, const float* values, int count)
{
    char* at = reserveText(out, 4 + 3 * (kLongestNumber + 1));
    char* const start = at;
    while (*keyword) *at++ = *keyword++;
    for (int i = 0; i < count; ++i) {
        *at++ = ' ';
        at = formatFixed(at, values[i]);
    }
    *at++ = '\n';
    out.used += static_cast<size_t>(at - start);
}

// before, count, after: the comment lines that count each section.
void putCount(TextFile& out, const char* before, unsigned int count, const char* after)
{
    putText(out, before);
    char* at = reserveText(out, kLongestNumber);
    out.used += static_cast<size_t>(formatIndex(at, count) - at);
    putText(out, after);
}

// One face line in the form the (adjusted) mode chooses, v, v/t, v//n or
// v/t/n, where n is the corner's normal or, for flat output, the facet; a
// corner that has no such index goes without that part, as no index 0 exists
// in an OBJ file. The reader takes a face's form from its first corner and
// reads no part its first corner lacks, so such a part is left out of every
// corner: the line reads back as the triangle, or as near as it can.
void putFace(TextFile& out, const GlmTriangle& triangle, unsigned int mode)
{
    const bool smooth = mode & DRAW_SMOOTH;
    const bool flat = mode & DRAW_FLAT;
    const auto normalOf = [&](int k) { return smooth ? triangle.ni[k] : flat ? triangle.fi : 0u; };
    const bool texture = (mode & DRAW_TEXTURE) && triangle.ti[0] != 0;
    const bool normal = normalOf(0) != 0;
    char* at = reserveText(out, 4 + 3 * (3 * kLongestNumber + 4));
    char* const start = at;
    *at++ = 'f';
    for (int k = 0; k < 3; ++k) {
        *at++ = ' ';
        at = formatIndex(at, triangle.vi[k]);
        const bool cornerTexture = texture && triangle.ti[k] != 0;
        if (cornerTexture) {
            *at++ = '/';
            at = formatIndex(at, triangle.ti[k]);
        }
        if (normal && normalOf(k) != 0) {
            if (!cornerTexture) *at++ = '/';
            *at++ = '/';
            at = formatIndex(at, normalOf(k));
        }
    }
    *at++ = '\n';
    out.used += static_cast<size_t>(at - start);
}

// ---- Names ----------------------------------------------------------------------

// A name as a message shows it: line breaks as \n and \r, so that the message
// stays on one line.
std::string shownName(const char* name)
{
    std::string shown;
    for (const char* p = name; *p; ++p) {
        if (*p == '\n') shown += "\\n";
        else if (*p == '\r') shown += "\\r";
        else shown += *p;
    }
    return shown;
}

// Refuses a name holding a line break: written, it would end its line early
// and what follows would read back as more of the model.
void refuseLineBreak(const char* who, const char* kind, const char* name)
{
    if (name && std::strpbrk(name, "\n\r"))
        fail(stderr, 1, "%s() failed: %s \"%s\" holds a line break.\n", who, kind, shownName(name).c_str());
}

void refuseLineBreakInMaterials(const char* who, const GlmModel* model)
{
    for (unsigned int i = 0; i < model->nmtls; ++i) refuseLineBreak(who, "material name", model->mtls[i].name);
}

// The name the material library is written under, beside the model: the
// model's own name for it while that stays in the model's directory; an
// absolute name, or one that climbs out with "..", would write over a file
// the model has no say about, so only its last component is kept.
std::string libraryName(const char* who, const char* name, const char* modelpath)
{
    std::string given(name);
    bool leaves = !given.empty() && given[0] == '/';
    std::string last;
    for (size_t begin = 0; begin <= given.size();) {
        size_t end = given.find('/', begin);
        if (end == std::string::npos) end = given.size();
        const std::string part = given.substr(begin, end - begin);
        if (part == "..") leaves = true;
        if (!part.empty()) last = part;
        begin = end + 1;
    }
    if (!leaves && !given.empty()) return given;
    if (last.empty() || last == "." || last == "..")
        fail(stderr, 1, "%s() failed: material library \"%s\" names no file.\n", who, name);
    warn(stderr, "%s() warning: material library \"%s\" is not a name inside the directory of \"%s\"; using \"%s\" there.\n",
         who, name, modelpath, last.c_str());
    return last;
}

// Refuses a library path that is the OBJ file being written, or the one the
// model was read from: either would be lost under the materials.
void refuseModelFile(const char* who, const GlmModel* model, const std::string& library, const char* objFile)
{
    const char* lost = nullptr;
    if (sameFile(library, objFile)) lost = objFile;
    else if (model->path && sameFile(library, model->path))
        lost = model->path;
    if (lost) fail(stderr, 1, "%s() failed: material library \"%s\" would overwrite the OBJ file \"%s\".\n", who, library.c_str(), lost);
}

// Whether the model goes to a standard stream, beside which nothing is made:
// its directory is the system's (/dev, /proc), not the model's.
bool besideStream(const char* modelpath)
{
    return streamDescriptor(modelpath) >= 0;
}

// ---- Writers --------------------------------------------------------------------

// Header lines 4 to 7 of both files: the library, its author, e-mail and web
// address. The project speaks for itself here; no person is named.
constexpr char kCredits[] =
    "#  Velmora model library\n"
    "#  The Velmora project\n"
    "#  no e-mail address\n"
    "#  no web address\n";

// The mode glmWriteOBJ can serve, with its own wording of the shared warnings.
unsigned int adjustWriteMode(const GlmModel* model, unsigned int mode)
{
    static const char* const warnings[7] = {
        "glmWriteOBJ() warning: flat normal output requested with no facet normals defined.\n",
        "glmWriteOBJ() warning: smooth normal output requested with no normals defined.\n",
        "glmWriteOBJ() warning: texture coordinate output requested with no texture coordinates defined.\n",
        "glmWriteOBJ() warning: flat normal output requested and smooth normal output requested (using smooth).\n",
        "glmWriteOBJ() warning: color output requested with no colors (materials) defined.\n",
        "glmWriteOBJ() warning: material output requested with no materials defined.\n",
        "glmWriteOBJ() warning: color and material output requested outputting only materials.\n",
    };
    return glmInternalReconcileMode(model, mode, warnings);
}

// Vertices, normals, texture coordinates, then the faces group by group.
void putModel(TextFile& out, const GlmModel* model, unsigned int mode)
{
    putCount(out, "\n# ", model->nverts, " vertices\n");
    for (unsigned int i = 1; i <= model->nverts; ++i) putVector(out, "v", model->vertices + 3 * size_t(i), 3);

    if (mode & (DRAW_SMOOTH | DRAW_FLAT)) {
        const bool smooth = mode & DRAW_SMOOTH;
        const unsigned int count = smooth ? model->nnorms : model->nfacets;
        const float* normals = smooth ? model->normals : model->facetnorms;
        putCount(out, "\n# ", count, " normals\n");
        for (unsigned int i = 1; i <= count; ++i) putVector(out, "vn", normals + 3 * size_t(i), 3);
    }
    if (mode & DRAW_TEXTURE) {
        putCount(out, "\n# ", model->nuvs, " texcoords\n");
        for (unsigned int i = 1; i <= model->nuvs; ++i) putVector(out, "vt", model->uvs + 2 * size_t(i), 2);
    }

    putCount(out, "\n# ", model->ngrps, " groups\n");
    putCount(out, "# ", model->ntris, " faces (triangles)\n\n");

    // Triangles outside every group have no face line.
    for (const GlmGroup* group = model->grps; group; group = group->next) {
        putText(out, "g ");
        putText(out, group->name);
        putText(out, "\n");
        if (mode & DRAW_MATERIAL) {
            putText(out, "usemtl ");
            putText(out, model->mtls[group->material].name);
            putText(out, "\n");
        }
        for (unsigned int i = 0; i < group->ntris; ++i) putFace(out, model->tris[group->tris[i]], mode);
        putText(out, "\n");
    }
}

// The MTL file's text: its header and every material, material 0 included.
void putMaterials(TextFile& out, const GlmModel* model)
{
    putText(out, "#  \n#  Wavefront MTL generated by the Velmora model library\n#  \n");
    putText(out, kCredits);
    putText(out, "#  \n\n");
    for (unsigned int i = 0; i < model->nmtls; ++i) {
        const GlmMaterial& material = model->mtls[i];
        putText(out, "newmtl ");
        putText(out, material.name);
        putText(out, "\n");
        putVector(out, "Ka", material.ambient, 3);
        putVector(out, "Kd", material.diffuse, 3);
        putVector(out, "Ks", material.specular, 3);
        // The reader scales Ns from 0 ... 1000 down to OpenGL's 0 ... 128.
        char* at = reserveText(out, 4 + kLongestNumber);
        char* const start = at;
        std::memcpy(at, "Ns ", 3); // NOLINT(bugprone-not-null-terminated-result): text, not a string
        at = formatFixed(at + 3, static_cast<double>(material.shininess) / 128.0 * 1000.0);
        *at++ = '\n';
        *at++ = '\n';
        out.used += static_cast<size_t>(at - start);
    }
}

// Reports a failed write once every file being written is discarded, so
// that the exit fail() may make leaves no temporary behind.
[[noreturn]] void failWriting(const WriteFailed& failed, TextFile& a, TextFile& b)
{
    const std::string who = failed.file->who;
    const std::string name = failed.file->shown;
    discardText(a);
    discardText(b);
    fail(stderr, 1, "%s() failed: can't write file \"%s\".\n", who.c_str(), name.c_str());
}

// The MTL writer: the same refusals and the same way to the file as the OBJ
// writer's.
void writeMTL(const GlmModel* model, const char* modelpath, const char* mtllibname)
{
    refuseLineBreakInMaterials("glmWriteMTL", model);
    const std::string path = directoryPart(modelpath) + libraryName("glmWriteMTL", mtllibname, modelpath);
    refuseModelFile("glmWriteMTL", model, path, modelpath);

    TextFile out;
    if (besideStream(modelpath) || !openText(out, "glmWriteMTL", path)) fail(stderr, 1, "glmWriteMTL() failed: can't open file \"%s\".\n", path.c_str());
    try {
        putMaterials(out, model);
        finishText(out);
        commitText(out);
    } catch (const WriteFailed& failed) {
        failWriting(failed, out, out);
    }
}

// The OBJ writer; with writeLibrary the MTL file it names is written too.
// Both are written out and made durable before either takes its target's
// place, the library first: whichever OBJ file stands, old or new, the
// library it names is there.
void writeOBJ(GlmModel* model, const char* filename, unsigned int mode, bool writeLibrary)
{
    assert(model);
    mode = adjustWriteMode(model, mode);

    // What would be written unfaithfully, or over the wrong file, is refused
    // before anything is written.
    for (const GlmGroup* group = model->grps; group; group = group->next) {
        refuseLineBreak("glmWriteOBJ", "group name", group->name);
        if (mode & DRAW_MATERIAL) refuseLineBreak("glmWriteOBJ", "material name", model->mtls[group->material].name);
    }
    const bool named = (mode & DRAW_MATERIAL) && model->mtllib;
    const bool withLibrary = named && writeLibrary;
    std::string library;
    std::string libraryPath;
    if (named) {
        refuseLineBreak("glmWriteOBJ", "material library name", model->mtllib);
        if (withLibrary) refuseLineBreakInMaterials("glmWriteOBJ", model);
        library = libraryName("glmWriteOBJ", model->mtllib, filename);
        libraryPath = directoryPart(filename) + library;
        refuseModelFile("glmWriteOBJ", model, libraryPath, filename);
    }

    TextFile obj;
    TextFile mtl;
    if (!openText(obj, "glmWriteOBJ", filename)) fail(stderr, 1, "glmWriteOBJ() failed: can't open file \"%s\" to write.\n", filename);
    if (withLibrary && (besideStream(filename) || !openText(mtl, "glmWriteMTL", libraryPath))) {
        discardText(obj);
        fail(stderr, 1, "glmWriteMTL() failed: can't open file \"%s\".\n", libraryPath.c_str());
    }
    try {
        if (withLibrary) {
            putMaterials(mtl, model);
            finishText(mtl);
        }
        putText(obj, "#  \n#  Wavefront OBJ generated by the Velmora model library\n#  \n");
        putText(obj, kCredits);
        putText(obj, "#  \n");
        if (named) {
            putText(obj, "\nmtllib ");
            putText(obj, library.c_str());
            putText(obj, "\n\n");
        }
        putModel(obj, model, mode);
        finishText(obj);
        if (withLibrary) commitText(mtl);
        commitText(obj);
    } catch (const WriteFailed& failed) {
        failWriting(failed, obj, mtl);
    }
}

} // namespace

void glmWriteOBJ(GlmModel* model, const char* filename, unsigned int mode)
{
    guard("glmWriteOBJ", [&] { writeOBJ(model, filename, mode, true); });
}

void glmWriteOBJWithoutMTL(GlmModel* model, const char* filename, unsigned int mode)
{
    guard("glmWriteOBJ", [&] { writeOBJ(model, filename, mode, false); });
}

void glmWriteMTL(GlmModel* model, const char* modelpath, const char* mtllibname)
{
    guard("glmWriteMTL", [&] { writeMTL(model, modelpath, mtllibname); });
}
