// The model record: finding and making groups, finding materials, and
// releasing a whole model. See glm.h for the interface.

// Assertions guard the library's preconditions in every build type.
#undef NDEBUG
#include <cassert>
#include <cstdlib>
#include <cstring>

#include "glm/internal.h"

using namespace glm_detail;

// Puts the new group at the head of the list, so walking from grps meets the newest first. It
// doesn't look for an existing group of that name; glmObtainGroup does so before calling.
GlmGroup* glm_detail::addGroup(GlmModel* model, const char* name)
{
    // Owned holds the copy until release() hands it to the group, so leaving early at the next
    // allocation still frees it.
    Owned<char> copy(copyString(name, "glmObtainGroup"));
    GlmGroup* group = allocateArray<GlmGroup>(1, "glmObtainGroup");
    group->name = copy.release();
    group->next = model->grps;
    model->grps = group;
    model->ngrps++;
    return group;
}

// Frees the strings each material owns before the array that holds their pointers. A null array is
// accepted whatever count says.
void glm_detail::releaseMaterials(GlmMaterial* materials, unsigned int count)
{
    if (!materials) return;
    for (unsigned int i = 0; i < count; i++) {
        GlmMaterial& material = materials[i];
        std::free(material.name);
        for (const auto& texture : texturesOf(material)) std::free(texture.map->file);
    }
    std::free(materials);
}

GlmGroup* glmLookupGroup(GlmModel* model, const char* name)
{
    assert(model);
    for (GlmGroup* group = model->grps; group; group = group->next) {
        if (std::strcmp(group->name, name) == 0) return group;
    }
    return nullptr;
}

GlmGroup* glmObtainGroup(GlmModel* model, const char* name)
{
    return guard<GlmGroup*>("glmObtainGroup", nullptr, [&] {
        if (GlmGroup* group = glmLookupGroup(model, name)) return group;
        return addGroup(model, name);
    });
}

// The lowest matching index wins, and unnamed materials are skipped. With materials "a", "b", "b",
// looking up "b" gives 1, while "c" prints the message and gives 0, the same result as finding
// "a".
unsigned int glmFindMaterial(GlmModel* model, const char* name)
{
    assert(model);
    for (unsigned int i = 0; model->mtls && i < model->nmtls; i++) {
        const char* candidate = model->mtls[i].name;
        if (candidate && std::strcmp(candidate, name) == 0) return i;
    }
    warn(stdout, "glmFindMaterial():  can't find material \"%s\".\n", name);
    return 0;
}

void glmReleaseModel(GlmModel* model)
{
    assert(model);
    std::free(model->path);
    std::free(model->mtllib);
    std::free(model->vertices);
    std::free(model->normals);
    std::free(model->uvs);
    std::free(model->facetnorms);
    std::free(model->tris);
    std::free(model->colors);
    // The null test keeps a nonzero nobjects from indexing a missing array.
    for (unsigned int i = 0; model->objects && i < model->nobjects; i++) {
        std::free(model->objects[i].name);
        std::free(model->objects[i].runs);
    }
    std::free(model->objects);
    releaseMaterials(model->mtls, model->nmtls);
    // The head moves on before its group is freed, because next lies inside that group.
    while (GlmGroup* group = model->grps) {
        model->grps = group->next;
        std::free(group->name);
        std::free(group->tris);
        std::free(group);
    }
    std::free(model);
}
