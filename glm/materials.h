// What the OBJ reader takes from the MTL reader: material tables, read from
// a library beside the model, and found by name.
#ifndef VELMORA_GLM_MATERIALS_H
#define VELMORA_GLM_MATERIALS_H

#include <sys/stat.h>

#include <string>
#include <string_view>
#include <unordered_map>

#include "glm/internal.h"

namespace glm_detail {

// The material table being built; released with its names unless handed over.
struct MaterialTable {
    GlmMaterial* materials = nullptr;
    unsigned int count = 0;
    ~MaterialTable() { releaseMaterials(materials, count); }
};

// The first material of each name in a table, so that many usemtl lines
// over many materials, or many groups given a new table, take linear time.
// A name the table lacks is reported as glmFindMaterial reports it.
class MaterialIndex {
public:
    void build(const GlmMaterial* materials, unsigned int count)
    {
        byName.clear();
        byName.reserve(count);
        for (unsigned int i = 0; materials && i < count; i++) {
            if (materials[i].name) byName.emplace(materials[i].name, i);  // the first of a name stays
        }
    }

    unsigned int find(const char* name) const
    {
        const auto found = byName.find(name);
        if (found != byName.end()) return found->second;
        GlmModel none{};  // the lookup of a name no material has, with its own message
        return glmFindMaterial(&none, name);
    }

private:
    std::unordered_map<std::string_view, unsigned int> byName;
};

// The path of the material library name: the model's directory, then name.
char* libraryPath(const GlmModel* model, const char* name);

// Reads the material library at path into table; file tells what the file
// was when it was opened. Fails through fail(), so that the OBJ reader's
// failure handling sees it too; but with reason given, a file that cannot
// be opened returns false, reason telling why.
bool readTable(const char* path, MaterialTable& table, struct stat& file, std::string* reason);

// Gives every group the material of the same name in table, or 0, with the
// lookup's message, when table has none of that name.
void remapGroupMaterials(GlmModel* model, const MaterialTable& table);

} // namespace glm_detail

#endif
