// MTL reader on its own: the input is the material library of a model that
// has none yet. The library is read twice into the same model, which must
// release the first table and give the same materials again.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz/harness.h"

namespace {

// Turns one material into text so that two readings can be compared as strings. Printing with "%f"
// drops differences below six decimals, and lets a NaN match a NaN of the same sign, which ==
// would not. Alpha is left out because checkTable pins it to 1.
std::string describe(const GlmMaterial& m)
{
    // The longest float prints as 47 characters (sign, 39 digits, point, 6 decimals), so ten of
    // them with nine separators need 479 and a NUL.
    char text[512];
    std::snprintf(text, sizeof text, "%f %f %f|%f %f %f|%f %f %f|%f",
                  double(m.diffuse[0]), double(m.diffuse[1]), double(m.diffuse[2]),
                  double(m.ambient[0]), double(m.ambient[1]), double(m.ambient[2]),
                  double(m.specular[0]), double(m.specular[1]), double(m.specular[2]), double(m.shininess));
    return std::string(m.name ? m.name : "(null)") + "|" + text;
}

void checkTable(const GlmModel* model)
{
    if (!model->mtls || model->nmtls < 1) fuzz::violation("no material table after reading");
    if (!model->mtls[0].name || std::strcmp(model->mtls[0].name, "default") != 0) fuzz::violation("material 0 is not \"default\"");
    for (unsigned int i = 0; i < model->nmtls; ++i) {
        const GlmMaterial& m = model->mtls[i];
        if (!m.name) fuzz::violation("material %u of %u without a name", i, model->nmtls);
        for (const float* colour : {m.diffuse, m.ambient, m.specular})
            if (colour[3] != 1.0f) fuzz::violation("material %u: alpha changed", i);
        // Names may repeat, so a lower index is a valid answer. If materials 2 and 5 share a name,
        // looking it up at i = 5 may give 2, but at i = 2 an answer of 5 means the first match was
        // passed over.
        if (glmFindMaterial(const_cast<GlmModel*>(model), m.name) > i) fuzz::violation("material %u: an earlier match was skipped", i);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::installHandler();
    {
        fuzz::Scratch scratch;
        scratch.write("m.mtl", data, size);
        GlmModel* model = static_cast<GlmModel*>(std::calloc(1, sizeof(GlmModel)));
        model->path = strdup(scratch.path("model.obj").c_str());

        glmReadMTL(model, "m.mtl");
        if (fuzz::takeFailure()) fuzz::violation("an existing material file was rejected");
        checkTable(model);
        std::string first;
        for (unsigned int i = 0; i < model->nmtls; ++i) first += describe(model->mtls[i]) + "\n";
        const unsigned int count = model->nmtls;

        glmReadMTL(model, "m.mtl");
        if (fuzz::takeFailure()) fuzz::violation("an existing material file was rejected");
        checkTable(model);
        std::string second;
        for (unsigned int i = 0; i < model->nmtls; ++i) second += describe(model->mtls[i]) + "\n";
        if (count != model->nmtls || first != second) fuzz::violation("reading the library again gave other materials");

        // Where a map line's file begins, for the input's first line as a
        // line's rest: within it, and never in the middle of a word (a NUL
        // ends the options and the name at once).
        size_t line = 0;
        while (line < size && data[line] != '\n' && data[line] != '\r') ++line;
        const unsigned int length = static_cast<unsigned int>(line < UINT32_MAX ? line : UINT32_MAX);
        const unsigned int offset = glmTextureFileOffset(reinterpret_cast<const char*>(data), length);
        if (offset > length) fuzz::violation("a texture file begins at %u of %u bytes", offset, length);
        if (offset > 0 && offset < length && data[offset] != '\0' && data[offset - 1] != ' ' && data[offset - 1] != '\t' &&
            data[offset - 1] != '\v' && data[offset - 1] != '\f')
            fuzz::violation("a texture file begins after byte %u, which is no blank", offset - 1);

        glmReadMTL(model, "absent.mtl");
        if (!fuzz::takeFailure()) fuzz::violation("a missing material file was not reported");
        glmReleaseModel(model);
    }
    fuzz::checkNoOpenFiles();
    return 0;
}
