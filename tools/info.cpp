/*
 * Reports a loaded model on standard output, either as lines of text or as one JSON object. Both
 * printers take the groups from groupsInFileOrder, match the objects' triangle runs against them
 * with summariseObjects and get the box from measureBounds, so the two forms agree on order and
 * totals. The text is printed straight from the model; the JSON goes out piece by piece through
 * printMember and printJson, so the order of the calls is the order of the members, and the last
 * call alone leaves out the comma.
 */
#include "info.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <nlohmann/json.hpp>

#include "tool.h"

namespace {

using Json = nlohmann::ordered_json;

// Null when the model has no materials, when the group's index lies past the last one, or when the
// material itself has no name; the text shows each of these as "(none)", the JSON as null.
const char* materialNameOf(const GlmModel* model, const GlmGroup* group)
{
    return model->mtls && group->material < model->nmtls ? model->mtls[group->material].name : nullptr;
}

// %g keeps six significant digits, so 0.12345678 shows as 0.123457, where the JSON keeps the float
// exactly through shortestDouble. The leading blank lets several calls follow each other on one
// line.
void printColour(const char* label, const float colour[4])
{
    std::printf(" %s %g %g %g %g", label, colour[0], colour[1], colour[2], colour[3]);
}

// A null name comes out as an empty pair of quotes, so a caller that wants "(none)" has to test
// for null first.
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
    // to_chars writes no terminator, so one byte of the buffer is held back for the one strtod
    // needs.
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
    // The newline is part of the margin: each newline of the dump is skipped and the margin
    // written in its place. With indent 2, a line the dump sets in by two blanks lands at four.
    // The dump escapes newlines inside strings, so those found here are line ends of the layout.
    const std::string margin = "\n" + std::string(size_t(indent), ' ');
    size_t from = 0;
    for (size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', from)) {
        std::fwrite(text.data() + from, 1, at - from, stdout);
        std::fputs(margin.c_str(), stdout);
        from = at + 1;
    }
    // The rest after the last newline, or the whole text when the value fits on one line. No
    // newline follows, as the caller has to put a comma or bracket there.
    std::fwrite(text.data() + from, 1, text.size() - from, stdout);
}

// One member of the object printInfoJson writes.
void printMember(const char* name, const Json& value, bool last)
{
    std::printf("  \"%s\": ", name);
    printJson(value, 2);
    std::fputs(last ? "\n" : ",\n", stdout);
}

// The MTL keys a material's library gave beyond Ka, Kd, Ks and Ns.
struct GivenKey {
    unsigned int bit;
    const char* keyword;
};
constexpr GivenKey kGivenKeys[] = {
    {GLM_MTL_KE, "Ke"}, {GLM_MTL_NI, "Ni"}, {GLM_MTL_D, "d"}, {GLM_MTL_TR, "Tr"}, {GLM_MTL_ILLUM, "illum"},
};

// map points into the material it was taken from, so that material must outlive the record.
struct NamedMap {
    const char* keyword;
    const GlmTextureMap* map;
};

// Keeps the maps that name a file, in the fixed order of the table and not that of the library;
// both printers list textures in this order.
std::vector<NamedMap> mapsOf(const GlmMaterial& m)
{
    const NamedMap all[] = {{"map_Kd", &m.mapDiffuse}, {"map_Ks", &m.mapSpecular}, {"map_Ke", &m.mapEmissive},
                            {"map_d", &m.mapOpacity}, {"map_Bump", &m.mapBump}};
    std::vector<NamedMap> given;
    for (const NamedMap& named : all) {
        if (named.map->file) given.push_back(named);
    }
    return given;
}

// An object: its triangles in all, and the groups they fall in, in file order.
struct ObjectSummary {
    unsigned int triangles = 0;
    std::vector<const GlmGroup*> groups;
};

// Returns one entry per object, at the object's own index, or none when the model has no objects.
// It first notes the group of each triangle, then walks each object's runs through that table.
// With triangles 0 and 1 in group A and 2 and 3 in group B, a run of first 1 and count 2 gives two
// triangles and the groups A and B.
std::vector<ObjectSummary> summariseObjects(const GlmModel* model, const std::vector<const GlmGroup*>& groups)
{
    std::vector<ObjectSummary> objects(model->objects ? model->nobjects : 0);
    if (objects.empty()) return objects;
    std::vector<uint32_t> groupOf(model->ntris, 0);  // 1 + the group's place in file order
    for (size_t g = 0; g < groups.size(); ++g) {
        for (unsigned int i = 0; i < groups[g]->ntris; ++i) {
            // A triangle listed by two groups ends up with the later one in file order; an index
            // past the model's triangles is passed over, as it would write outside the table.
            if (groups[g]->tris[i] < model->ntris) groupOf[groups[g]->tris[i]] = static_cast<uint32_t>(g + 1);
        }
    }
    // Each group is noted once per object it meets (marked with the object),
    // so many objects over many groups take time by their triangles alone.
    std::vector<size_t> markedBy(groups.size() + 1, SIZE_MAX);
    // Holds the groups of the current object as places counted from 1, like groupOf, which is why
    // markedBy has one element more than there are groups.
    std::vector<uint32_t> met;
    for (size_t o = 0; o < objects.size(); ++o) {
        const GlmObject& object = model->objects[o];
        met.clear();
        for (unsigned int r = 0; object.runs && r < object.nruns; ++r) {
            const GlmObjectRun& run = object.runs[r];
            // The sum is taken in 64 bits because first + count could wrap round in 32; the second
            // bound stops a run at the model's last triangle.
            for (uint64_t t = run.first; t < uint64_t{run.first} + run.count && t < model->ntris; ++t) {
                objects[o].triangles++;
                const uint32_t g = groupOf[t];
                // A triangle in no group still counts towards the object's total, but adds no
                // group.
                if (g == 0 || markedBy[g] == o) continue;
                markedBy[g] = o;
                met.push_back(g);
            }
        }
        // Runs may meet the groups in any order; sorting their places restores file order.
        std::sort(met.begin(), met.end());
        for (uint32_t g : met) objects[o].groups.push_back(groups[g - 1]);
    }
    return objects;
}

// Works axis by axis: a minimum of -1 and a maximum of 3 give centre 1 and size 4. Both callers
// check bounds.found first, since without vertices there is no box to measure.
void centreAndSize(const Bounds& bounds, float centre[3], float size[3])
{
    for (int axis = 0; axis < 3; ++axis) {
        centre[axis] = (bounds.min[axis] + bounds.max[axis]) / 2;
        size[axis] = bounds.max[axis] - bounds.min[axis];
    }
}

} // namespace

// Prints from top to bottom and returns early when there are no vertices, so a line added after
// the bounds check would be missing for such a model.
void printInfo(const GlmModel* model, const std::string& file)
{
    std::printf("model: %s\n", escapeText(file, false).c_str());
    std::printf("material library: %s\n", model->mtllib ? escapeText(model->mtllib, false).c_str() : "(none)");
    std::printf("vertices: %u\n", model->nverts);
    if (model->colors) std::printf("colours: %u\n", model->nverts);
    else std::printf("colours: (none)\n");
    std::printf("normals: %u\n", model->nnorms);
    std::printf("texture coordinates: %u\n", model->nuvs);
    std::printf("triangles: %u\n", model->ntris);

    std::printf("groups: %u\n", model->ngrps);
    const std::vector<const GlmGroup*> groups = groupsInFileOrder(model);
    for (const GlmGroup* group : groups) {
        const char* material = materialNameOf(model, group);
        std::printf("  %s: %u triangles, material %s\n", quoted(shownGroupName(group->name)).c_str(), group->ntris,
                    material ? quoted(material).c_str() : "\"(none)\"");
    }

    // The result runs parallel to model->objects, so one index serves for both in the loop below.
    const std::vector<ObjectSummary> objects = summariseObjects(model, groups);
    std::printf("objects: %zu\n", objects.size());
    for (size_t o = 0; o < objects.size(); ++o) {
        std::printf("  %s: %u triangles, groups", quoted(model->objects[o].name).c_str(), objects[o].triangles);
        for (size_t g = 0; g < objects[o].groups.size(); ++g)
            std::printf("%s %s", g ? "," : "", quoted(shownGroupName(objects[o].groups[g]->name)).c_str());
        std::printf(objects[o].groups.empty() ? " (none)\n" : "\n");
    }

    std::printf("materials: %u\n", model->nmtls);
    for (unsigned int i = 0; i < model->nmtls; ++i) {
        const GlmMaterial& m = model->mtls[i];
        std::printf("  %s:", quoted(m.name).c_str());
        printColour("ambient", m.ambient);
        printColour("diffuse", m.diffuse);
        printColour("specular", m.specular);
        std::printf(" shininess %g", m.shininess);
        // The keys beyond these, where the library gave them.
        if (m.given & GLM_MTL_KE) printColour("emissive", m.emissive);
        // d and Tr both end in the one opacity field, so either key, or both, prints it once.
        if (m.given & (GLM_MTL_D | GLM_MTL_TR)) std::printf(" opacity %g", m.opacity);
        if (m.given & GLM_MTL_NI) std::printf(" optical density %g", m.ior);
        if (m.given & GLM_MTL_ILLUM) std::printf(" illum %d", m.illum);
        std::printf("\n");
        for (const NamedMap& named : mapsOf(m)) {
            std::printf("    %s %s", named.keyword, quoted(named.map->file).c_str());
            if (named.map->bumpScaleGiven) std::printf(" -bm %g", named.map->bumpScale);
            std::printf("\n");
        }
    }

    const Bounds bounds = measureBounds(model);
    if (!bounds.found) {
        std::printf("extents: (no vertices)\n");
        std::printf("bounds: (no vertices)\n");
        return;
    }
    float extents[3];
    // glmExtents takes a non-const model, hence the cast; the caller's model is const, so the call
    // must leave it unchanged.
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

// Members written here by hand must keep the layout printMember gives, or the text stops matching
// a dump of the whole object.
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
                    {"colours", model->colors ? model->nverts : 0u}, {"objects", model->objects ? model->nobjects : 0u},
                },
                false);
    printMember("vertex_colours", Json(model->colors != nullptr), false);

    const std::vector<const GlmGroup*> groups = groupsInFileOrder(model);
    std::fputs("  \"groups\": [", stdout);
    for (size_t i = 0; i < groups.size(); ++i) {
        const GlmGroup* group = groups[i];
        // The separator goes before each group, so no comma has to be taken back after the last
        // one. Four blanks match the indent of 4 given to printJson below.
        std::fputs(i ? ",\n    " : "\n    ", stdout);
        printJson(Json{{"name", nameJson(shownGroupName(group->name))},
                       {"record_name", nameJson(group->name)},
                       {"triangles", group->ntris},
                       {"material", nameJson(materialNameOf(model, group))}},
                  4);
    }
    // An empty array closes on the same line, as "[]", the way the dump writes it; otherwise the
    // bracket gets a line of its own.
    std::fputs(groups.empty() ? "],\n" : "\n  ],\n", stdout);

    const std::vector<ObjectSummary> objects = summariseObjects(model, groups);
    Json objectsJson = Json::array();
    for (size_t o = 0; o < objects.size(); ++o) {
        const GlmObject& object = model->objects[o];
        Json runs = Json::array();
        // Each run becomes an array of two numbers: first 10 and count 5 give [10, 5]. An object
        // without a run array gets an empty list.
        for (unsigned int r = 0; object.runs && r < object.nruns; ++r) runs.push_back({object.runs[r].first, object.runs[r].count});
        Json in = Json::array();
        for (const GlmGroup* group : objects[o].groups) in.push_back(nameJson(shownGroupName(group->name)));
        objectsJson.push_back({{"name", nameJson(object.name)},
                               {"triangles", objects[o].triangles},
                               {"runs", runs},
                               {"groups", in}});
    }
    printMember("objects", objectsJson, false);

    Json materials = Json::array();
    for (unsigned int i = 0; i < model->nmtls; ++i) {
        const GlmMaterial& m = model->mtls[i];
        Json given = Json::array();
        for (const GivenKey& key : kGivenKeys) {
            if (m.given & key.bit) given.push_back(key.keyword);
        }
        Json textures = Json::object();
        for (const NamedMap& named : mapsOf(m)) {
            // bump_scale is null unless the library gave one, so a default can't be mistaken for a
            // given value.
            textures[named.keyword] = {{"file", named.map->file},
                                       {"bump_scale", named.map->bumpScaleGiven ? Json(shortestDouble(named.map->bumpScale)) : Json(nullptr)}};
        }
        // Emission, opacity and optical density are written even when the library did not give
        // them; keys_given tells which were. illum alone turns null when absent.
        materials.push_back({{"name", nameJson(m.name)},
                             {"ambient", numbers(m.ambient, 4)},
                             {"diffuse", numbers(m.diffuse, 4)},
                             {"specular", numbers(m.specular, 4)},
                             {"shininess", shortestDouble(m.shininess)},
                             {"emissive", numbers(m.emissive, 4)},
                             {"opacity", shortestDouble(m.opacity)},
                             {"optical_density", shortestDouble(m.ior)},
                             {"illum", (m.given & GLM_MTL_ILLUM) ? Json(m.illum) : Json(nullptr)},
                             {"keys_given", given},
                             {"textures", textures}});
    }
    printMember("materials", materials, false);

    const Bounds bounds = measureBounds(model);
    // Stays null for a model without vertices, so the bounds member is present either way.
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
