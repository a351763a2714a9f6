// The MTL reader: a material library into the model's material table.
// See glm.h for the interface.

// Assertions guard the library's preconditions in every build type.
#undef NDEBUG
#include <cassert>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include <sys/stat.h>

#include "glm/materials.h"
#include "glm/text.h"

using namespace glm_detail;

namespace {

// Gives a material the values it has before its library sets any.
void resetMaterial(GlmMaterial& material)
{
    const float diffuse[4] = {0.8f, 0.8f, 0.8f, 1.0f};
    const float ambient[4] = {0.2f, 0.2f, 0.2f, 1.0f};
    const float specular[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    const float emissive[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    std::memcpy(material.diffuse, diffuse, sizeof diffuse);
    std::memcpy(material.ambient, ambient, sizeof ambient);
    std::memcpy(material.specular, specular, sizeof specular);
    std::memcpy(material.emissive, emissive, sizeof emissive);
    material.shininess = 65.0f;
    material.opacity = 1.0f;
    material.ior = 1.0f;
    for (const auto& texture : texturesOf(material)) texture.map->bumpScale = 1.0f;
}

// The keywords of a library's lines, each recognised as a whole word:
// Ni is no Ns, and norm starts no material.
enum class Keyword { kOther, kNewmtl, kNs, kNi, kKa, kKd, kKs, kKe, kD, kTr, kIllum, kMapKd, kMapKs, kMapKe, kMapD, kMapBump };

Keyword keywordOf(std::string_view token)
{
    struct Word {
        std::string_view text;
        Keyword keyword;
    };
    static constexpr Word kWords[] = {
        {"newmtl", Keyword::kNewmtl}, {"Ns", Keyword::kNs}, {"Ni", Keyword::kNi}, {"Ka", Keyword::kKa},
        {"Kd", Keyword::kKd}, {"Ks", Keyword::kKs}, {"Ke", Keyword::kKe}, {"d", Keyword::kD},
        {"Tr", Keyword::kTr}, {"illum", Keyword::kIllum}, {"map_Kd", Keyword::kMapKd},
        {"map_Ks", Keyword::kMapKs}, {"map_Ke", Keyword::kMapKe}, {"map_d", Keyword::kMapD},
        {"map_Bump", Keyword::kMapBump}, {"map_bump", Keyword::kMapBump}, {"bump", Keyword::kMapBump},
        {"norm", Keyword::kMapBump},
    };
    for (const Word& word : kWords) {
        if (word.text == token) return word.keyword;
    }
    return Keyword::kOther;
}

GlmTextureMap& mapOf(GlmMaterial& material, Keyword keyword)
{
    switch (keyword) {
    case Keyword::kMapKd: return material.mapDiffuse;
    case Keyword::kMapKs: return material.mapSpecular;
    case Keyword::kMapKe: return material.mapEmissive;
    case Keyword::kMapD: return material.mapOpacity;
    default: return material.mapBump;
    }
}

// The next blank-separated word of a line's rest, or an empty one at its end.
std::string_view nextWord(Cursor& at)
{
    while (at.p < at.end && isLineBlank(*at.p)) ++at.p;
    return takeToken(at);
}

// True when word is one number and nothing else; its value goes to value.
bool isNumber(std::string_view word, float& value)
{
    const char* end = word.data() + word.size();
    return !word.empty() && parseFloat(word.data(), end, value) == end;
}

// How many words follow each option a map line may give before its file:
// -o, -s and -t take one to three numbers (written here as -3).
int argumentsOf(std::string_view option)
{
    struct Option {
        std::string_view name;
        int arguments;
    };
    static constexpr Option kOptions[] = {
        {"-blendu", 1}, {"-blendv", 1}, {"-cc", 1}, {"-clamp", 1}, {"-texres", 1}, {"-bm", 1}, {"-boost", 1},
        {"-mm", 2}, {"-o", -3}, {"-s", -3}, {"-t", -3}, {"-imfchan", 1}, {"-type", 1},
    };
    for (const Option& known : kOptions) {
        if (known.name == option) return known.arguments;
    }
    return 0;
}

// A map line's rest up to a NUL, which ends the file's name as it ends
// every name: it ends the options too, so that what is kept reads back the
// same.
Cursor mapLineCursor(std::string_view rest)
{
    rest = rest.substr(0, rest.find('\0'));
    return {rest.data(), rest.data() + rest.size()};
}

// Reads past a map line's options and their arguments up to its file, the
// rest of the line with its inner and trailing blanks; -bm goes to map when
// there is one.
void skipMapOptions(Cursor& at, GlmTextureMap* map)
{
    for (;;) {
        Cursor word = at;
        const std::string_view option = nextWord(word);
        const int arguments = argumentsOf(option);
        if (arguments == 0) break;
        at = word;
        if (arguments < 0) {  // one to three numbers
            float ignored = 0;
            for (int i = 0; i < -arguments; i++) {
                Cursor next = at;
                if (!isNumber(nextWord(next), ignored)) break;
                at = next;
            }
            continue;
        }
        for (int i = 0; i < arguments; i++) {
            const std::string_view argument = nextWord(at);
            float scale = 0;
            if (map && option == "-bm" && isNumber(argument, scale)) {
                map->bumpScale = scale;
                map->bumpScaleGiven = 1;
            }
        }
    }
    while (at.p < at.end && isLineBlank(*at.p)) ++at.p;
}

// A map line's rest: its options, of which -bm is kept, then the file. The
// map is replaced whole: a later line for the same map leaves nothing of the
// earlier one.
void readMap(GlmTextureMap& map, std::string_view rest)
{
    std::free(map.file);
    map.file = nullptr;
    map.bumpScale = 1.0f;
    map.bumpScaleGiven = 0;
    Cursor at = mapLineCursor(rest);
    skipMapOptions(at, &map);
    map.file = copyName({at.p, static_cast<size_t>(at.end - at.p)}, "glmReadMTL");
}

// An illum line's whole number; true when one was read.
bool readIllum(Cursor& at, int& illum)
{
    while (at.p < at.end && isLineBlank(*at.p)) ++at.p;
    long long value = 0;
    const char* after = parseIndex(at.p, at.end, value);
    if (after) illum = static_cast<int>(std::clamp<long long>(value, INT_MIN, INT_MAX));
    skipLine(at);
    return after != nullptr;
}

// Notes key among the keys the material's library gave when the line read.
void note(GlmMaterial& material, unsigned int key, bool given)
{
    if (given) material.given |= key;
}

} // namespace

char* glm_detail::libraryPath(const GlmModel* model, const char* name)
{
    assert(model);
    assert(model->path);
    return copyString((directoryPart(model->path) + name).c_str(), "glmReadMTL");
}

bool glm_detail::readTable(const char* path, MaterialTable& table, struct stat& file, std::string* reason)
{
    FileText text;
    // Only a regular file: a FIFO would wait for ever, a device never end.
    if (!text.openRegular(path, "glmReadMTL", 0)) {
        const int error = errno;
        if (!reason) fail(stderr, 1, "glmReadMTL() failed: can't open material file \"%s\".\n", path);
        *reason = text.descriptor() == kNotRegular ? "not a regular file" : std::strerror(error);
        return false;
    }
    file = text.identity();

    // Counting: the first word of a line is its keyword, the rest is skipped.
    uint64_t count = 1;
    Cursor at = text.start();
    for (std::string_view token; !(token = readToken(at)).empty(); skipLine(at)) {
        if (keywordOf(token) == Keyword::kNewmtl) count++;
    }
    if (count > UINT32_MAX) fail(stderr, 1, "glmReadMTL() failed: too many materials in material file \"%s\".\n", path);

    table.materials = allocateArray<GlmMaterial>(count, "glmReadMTL");
    table.count = static_cast<unsigned int>(count);
    for (unsigned int i = 0; i < table.count; i++) resetMaterial(table.materials[i]);
    table.materials[0].name = copyString("default", "glmReadMTL");

    // Filling: every kind of line ends where it began, as in the counting,
    // over the same bytes; still no material is named beyond the table.
    unsigned int current = 0;
    at = text.start();
    for (std::string_view token; !(token = readToken(at)).empty();) {
        GlmMaterial& material = table.materials[current];
        const Keyword keyword = keywordOf(token);
        switch (keyword) {
        case Keyword::kNewmtl: {
            const std::string_view newName = nameIn(readRestOfLine(at));
            if (current + 1 == table.count) {
                fail(stderr, 1, "glmReadMTL() failed: material file \"%s\" changed while it was read.\n", path);
            }
            table.materials[++current].name = copyName(newName, "glmReadMTL");
            break;
        }
        case Keyword::kNs:  // a number that does not read still rescales the shininess it leaves
            readLineNumbers(at, &material.shininess, 1);
            material.shininess /= 1000.0f;  // MTL's 0 ... 1000 onto OpenGL's 0 ... 128
            material.shininess *= 128.0f;
            break;
        case Keyword::kNi: note(material, GLM_MTL_NI, readLineNumbers(at, &material.ior, 1) > 0); break;
        case Keyword::kKa: readLineNumbers(at, material.ambient, 3); break;
        case Keyword::kKd: readLineNumbers(at, material.diffuse, 3); break;
        case Keyword::kKs: readLineNumbers(at, material.specular, 3); break;
        case Keyword::kKe: note(material, GLM_MTL_KE, readLineNumbers(at, material.emissive, 3) > 0); break;
        case Keyword::kD: {  // d -halo x: the halo's way of fading is not kept, its opacity is
            Cursor word = at;
            if (nextWord(word) == "-halo") at = word;
            note(material, GLM_MTL_D, readLineNumbers(at, &material.opacity, 1) > 0);
            break;
        }
        case Keyword::kTr: {  // transparency: the opacity where no d line gives it
            float transparency = 0;
            const bool read = readLineNumbers(at, &transparency, 1) > 0;
            note(material, GLM_MTL_TR, read);
            if (read && !(material.given & GLM_MTL_D)) material.opacity = 1.0f - transparency;
            break;
        }
        case Keyword::kIllum: note(material, GLM_MTL_ILLUM, readIllum(at, material.illum)); break;
        case Keyword::kMapKd:
        case Keyword::kMapKs:
        case Keyword::kMapKe:
        case Keyword::kMapD:
        case Keyword::kMapBump: readMap(mapOf(material, keyword), readRestOfLine(at)); break;
        case Keyword::kOther:  // comments and what the library does not keep
            skipLine(at);
        }
    }
    return true;
}

void glm_detail::remapGroupMaterials(GlmModel* model, const MaterialTable& table)
{
    if (!model->grps) return;
    MaterialIndex index;
    index.build(table.materials, table.count);
    for (GlmGroup* group = model->grps; group; group = group->next) {
        const unsigned int old = group->material;
        const char* name = old > 0 && model->mtls && old < model->nmtls ? model->mtls[old].name : nullptr;
        group->material = name ? index.find(name) : 0;
    }
}

namespace {

// What glmReadMTL does: reads the library name, found beside the model's
// file, into a new table that replaces the model's, its groups keeping
// their materials by name.
void readMaterials(GlmModel* model, const char* name)
{
    Owned<char> path(libraryPath(model, name));
    MaterialTable table;
    struct stat file;
    readTable(path.get(), table, file, nullptr);
    remapGroupMaterials(model, table);
    releaseMaterials(model->mtls, model->nmtls);
    model->mtls = table.materials;
    model->nmtls = table.count;
    table.materials = nullptr;
}

} // namespace

void glmReadMTL(GlmModel* model, const char* name)
{
    assert(model);
    guard("glmReadMTL", [&] { readMaterials(model, name); });
}

unsigned int glmTextureFileOffset(const char* rest, unsigned int length)
{
    assert(rest || length == 0);
    Cursor at = mapLineCursor({rest, length});
    skipMapOptions(at, nullptr);
    return static_cast<unsigned int>(at.p - rest);
}

char* glmDirectoryOf(const char* path)
{
    return guard<char*>("glmDirectoryOf", nullptr, [&] { return copyString(directoryPart(path).c_str(), "glmDirectoryOf"); });
}
