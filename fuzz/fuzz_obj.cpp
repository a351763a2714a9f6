// OBJ reader: the input up to its first NUL is the OBJ file, the rest the
// material library "m.mtl" it may name. Accepted models must be sound;
// rejected ones must be reported, released and their files closed. Read in
// parts, in several layouts that the input's length picks (part sizes,
// the distances a part's start is looked for within, windows and threads),
// it must give the same model, warnings and failure as read in one; read
// leniently too.
#include <string>
#include <vector>

#include "fuzz/harness.h"
#include "glm/read_seam.h"

namespace {

struct Layout {
    unsigned int threads;
    size_t partBytes, search, window;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::installHandler();
    {
        fuzz::Scratch scratch;
        const std::string path = fuzz::writeModelFiles(scratch, data, size, "model.obj");
        // Strictly, as glmReadOBJ reads, and leniently: each read whole, then in parts.
        for (const unsigned int options : {0u, unsigned{GLM_READ_LENIENT}}) {
            const std::string how = options ? "leniently" : "strictly";
            GlmModel* model = options ? glmReadOBJWith(path.c_str(), 1, options) : fuzz::readModel(path);
            const bool wholeFailed = options && fuzz::takeFailure();
            if (options && (model == nullptr) != wholeFailed) fuzz::violation("read leniently: a model and a failure, or neither");
            const std::string message = model ? "" : fuzz::lastFailureMessage();
            const std::vector<std::string> warnings = fuzz::takeWarnings();
            const std::string dump = fuzz::dumpModel(model);
            if (model) {
                fuzz::checkModel(model, options != 0);
                glmReleaseModel(model);
            }
            const Layout layouts[] = {
                {3, 1 + size % 61, 1 + size % 61, 1 + size % 23},
                {2, 1 + size % 17, 1 + size % 5, 1 + size % 97},
                {5, 1 + size % 7, 1 + size % 29, 4096},
            };
            for (const Layout& layout : layouts) {
                GlmModel* inParts = glm_internal::readObjInParts(path.c_str(), layout.threads, layout.partBytes, layout.search,
                                                                 layout.window, nullptr, nullptr, options);
                const bool failed = fuzz::takeFailure();
                const std::string what = how + ", in parts of " + std::to_string(layout.partBytes) + " looked for within "
                                         + std::to_string(layout.search) + ", windows of " + std::to_string(layout.window) + ", on "
                                         + std::to_string(layout.threads) + " threads";
                if ((inParts == nullptr) != failed) fuzz::violation("%s: a model and a failure, or neither", what.c_str());
                if ((failed ? fuzz::lastFailureMessage() : "") != message) {
                    fuzz::violation("%s: \"%s\", read whole: \"%s\"", what.c_str(),
                                    failed ? fuzz::lastFailureMessage().c_str() : "", message.c_str());
                }
                if (fuzz::takeWarnings() != warnings) fuzz::violation("%s: the warnings differ", what.c_str());
                if (fuzz::dumpModel(inParts) != dump) fuzz::violation("%s: the model differs", what.c_str());
                if (inParts) glmReleaseModel(inParts);
            }
        }
    }
    fuzz::checkNoOpenFiles();
    return 0;
}
