#include "info.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <nlohmann/json.hpp>

#include "tool.h"

namespace {

using Json = nlohmann::ordered_json;

const char* materialNameOf(const GlmModel* model, const GlmGroup* group)
{
    return model->mtls && group->material < model->nmtls ? model->mtls[group->material].name : nullptr;
}

void printColour(const char* label, const float colour[4])
{
    std::printf(" %s %g %g %g %g", label, colour[0], colour[1], colour[2], colour[3]);
}

std::string quoted(const char* name)
{
    return "\"" + escapeText(name ? name : "", true) + "\"";
}

// A float as the double its shortest decimal reads as, so that 0.1f comes
// out as 0.1 and not as 0.10000000149011612; it still reads back as the
// same float.
double shortestDouble(float value)
{
    char text[32];
    const auto end = std::to_chars(text, text + sizeof text - 1, value).ptr;
    *end = '\0';
    return std::strtod(text, nullptr);
}

Json numbers(const float* values, int count)
{
    Json array = Json::array();
    for (int k = 0; k < count; ++k) array.push_back(shortestDouble(values[k]));
    return array;
}

// A name from a file as JSON: null when it has none.
Json nameJson(const char* name)
{
    return name ? Json(name) : Json(nullptr);
}

// value as JSON with two blanks per level, every line after its first
// indented by indent more: as it stands inside the whole object.
void printJson(const Json& value, int indent)
{
    // Names come from the file as bytes: what is not UTF-8 becomes U+FFFD
    // instead of making the JSON invalid. NaN and infinities become null.
    const std::string text = value.dump(2, ' ', false, Json::error_handler_t::replace);
    const std::string margin = "\n" + std::string(size_t(indent), ' ');
    size_t from = 0;
    for (size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', from)) {
        std::fwrite(text.data() + from, 1, at - from, stdout);
        std::fputs(margin.c_str(), stdout);
        from = at + 1;
    }
    std::fwrite(text.data() + from, 1, text.size() - from, stdout);
}

// One member of the object printInfoJson writes.
void printMember(const char* name, const Json& value, bool last)
{
    std::printf("  \"%s\": ", name);
    printJson(value, 2);
    std::fputs(last ? "\n" : ",\n", stdout);
}

void centreAndSize(const Bounds& bounds, float centre[3], float size[3])
{
    for (int axis = 0; axis < 3; ++axis) {
        centre[axis] = (bounds.min[axis] + bounds.max[axis]) / 2;
        size[axis] = bounds.max[axis] - bounds.min[axis];
    }
}

} // namespace

void printInfo(const GlmModel* model, const std::string& file)
{
    std::printf("model: %s\n", escapeText(file, false).c_str());
    std::printf("material library: %s\n", model->mtllib ? escapeText(model->mtllib, false).c_str() : "(none)");
    std::printf("vertices: %u\n", model->nverts);
    std::printf("normals: %u\n", model->nnorms);
    std::printf("texture coordinates: %u\n", model->nuvs);
    std::printf("triangles: %u\n", model->ntris);

    std::printf("groups: %u\n", model->ngrps);
    for (const GlmGroup* group : groupsInFileOrder(model)) {
        const char* material = materialNameOf(model, group);
        std::printf("  %s: %u triangles, material %s\n", quoted(group->name).c_str(), group->ntris,
                    material ? quoted(material).c_str() : "\"(none)\"");
    }

    std::printf("materials: %u\n", model->nmtls);
    for (unsigned int i = 0; i < model->nmtls; ++i) {
        const GlmMaterial& m = model->mtls[i];
        std::printf("  %s:", quoted(m.name).c_str());
        printColour("ambient", m.ambient);
        printColour("diffuse", m.diffuse);
        printColour("specular", m.specular);
        std::printf(" shininess %g\n", m.shininess);
    }

    const Bounds bounds = measureBounds(model);
    if (!bounds.found) {
        std::printf("extents: (no vertices)\n");
        std::printf("bounds: (no vertices)\n");
        return;
    }
    float extents[3];
    glmExtents(const_cast<GlmModel*>(model), extents);
    std::printf("extents: %g %g %g\n", extents[0], extents[1], extents[2]);
    float centre[3];
    float size[3];
    centreAndSize(bounds, centre, size);
    std::printf("bounds min: %g %g %g\n", bounds.min[0], bounds.min[1], bounds.min[2]);
    std::printf("bounds max: %g %g %g\n", bounds.max[0], bounds.max[1], bounds.max[2]);
    std::printf("bounds centre: %g %g %g\n", centre[0], centre[1], centre[2]);
    std::printf("bounds size: %g %g %g\n", size[0], size[1], size[2]);
}

void printInfoJson(const GlmModel* model, const std::string& file)
{
    // Written member by member, the groups one by one, so that a model of
    // many groups never has all of them as JSON at once; the text is what
    // the whole object would dump as.
    std::fputs("{\n", stdout);
    printMember("file", Json(file), false);
    printMember("material_library", nameJson(model->mtllib), false);
    printMember("counts",
                {
                    {"vertices", model->nverts},   {"normals", model->nnorms}, {"texture_coordinates", model->nuvs},
                    {"triangles", model->ntris},   {"groups", model->ngrps},   {"materials", model->nmtls},
                },
                false);

    const std::vector<const GlmGroup*> groups = groupsInFileOrder(model);
    std::fputs("  \"groups\": [", stdout);
    for (size_t i = 0; i < groups.size(); ++i) {
        const GlmGroup* group = groups[i];
        std::fputs(i ? ",\n    " : "\n    ", stdout);
        printJson(Json{{"name", nameJson(group->name)},
                       {"triangles", group->ntris},
                       {"material", nameJson(materialNameOf(model, group))}},
                  4);
    }
    std::fputs(groups.empty() ? "],\n" : "\n  ],\n", stdout);

    Json materials = Json::array();
    for (unsigned int i = 0; i < model->nmtls; ++i) {
        const GlmMaterial& m = model->mtls[i];
        materials.push_back({{"name", nameJson(m.name)},
                             {"ambient", numbers(m.ambient, 4)},
                             {"diffuse", numbers(m.diffuse, 4)},
                             {"specular", numbers(m.specular, 4)},
                             {"shininess", shortestDouble(m.shininess)}});
    }
    printMember("materials", materials, false);

    const Bounds bounds = measureBounds(model);
    Json box = nullptr;
    if (bounds.found) {
        float centre[3];
        float size[3];
        centreAndSize(bounds, centre, size);
        box = {{"min", numbers(bounds.min, 3)},
               {"max", numbers(bounds.max, 3)},
               {"centre", numbers(centre, 3)},
               {"size", numbers(size, 3)}};
    }
    printMember("bounds", box, true);
    std::fputs("}\n", stdout);
}
