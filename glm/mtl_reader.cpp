// The MTL reader: a material library into the model's material table.
// See glm.h for the interface.

// Assertions guard the library's preconditions in every build type.
#undef NDEBUG
#include <cassert>

#include <cstdint>
#include <cstdlib>
#include <cstring>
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
    std::memcpy(material.diffuse, diffuse, sizeof diffuse);
    std::memcpy(material.ambient, ambient, sizeof ambient);
    std::memcpy(material.specular, specular, sizeof specular);
    material.shininess = 65.0f;
}

} // namespace

char* glm_detail::libraryPath(const GlmModel* model, const char* name)
{
    assert(model);
    assert(model->path);
    return copyString((directoryPart(model->path) + name).c_str(), "glmReadMTL");
}

void glm_detail::readTable(const char* path, MaterialTable& table, struct stat& file)
{
    FileText text;
    // Only a regular file: a FIFO would wait for ever, a device never end.
    if (!text.openRegular(path, "glmReadMTL", 0)) {
        fail(stderr, 1, "glmReadMTL() failed: can't open material file \"%s\".\n", path);
    }
    file = text.identity();

    // Counting: the first token of a line is its keyword, the rest is skipped.
    uint64_t count = 1;
    Cursor at = text.start();
    for (std::string_view token; !(token = readToken(at)).empty(); skipLine(at)) {
        if (token[0] == 'n') count++;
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
        const char second = token.size() > 1 ? token[1] : '\0';
        switch (token[0]) {
        case 'n': {
            const std::string_view newName = nameIn(readRestOfLine(at));
            if (current + 1 == table.count) {
                fail(stderr, 1, "glmReadMTL() failed: material file \"%s\" changed while it was read.\n", path);
            }
            table.materials[++current].name = copyName(newName, "glmReadMTL");
            break;
        }
        case 'N':  // Ns, and Ni too: MTL's 0 ... 1000 onto OpenGL's 0 ... 128
            readLineNumbers(at, &material.shininess, 1);
            material.shininess /= 1000.0f;
            material.shininess *= 128.0f;
            break;
        case 'K':
            if (second == 'd') readLineNumbers(at, material.diffuse, 3);
            else if (second == 'a') readLineNumbers(at, material.ambient, 3);
            else if (second == 's') readLineNumbers(at, material.specular, 3);
            else skipLine(at);
            break;
        default:  // comments and what the library does not keep
            skipLine(at);
        }
    }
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
    readTable(path.get(), table, file);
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

char* glmDirectoryOf(const char* path)
{
    return guard<char*>("glmDirectoryOf", nullptr, [&] { return copyString(directoryPart(path).c_str(), "glmDirectoryOf"); });
}
