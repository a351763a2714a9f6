// OBJ reader: the input up to its first NUL is the OBJ file, the rest the
// material library "m.mtl" it may name. Accepted models must be sound;
// rejected ones must be reported, released and their files closed. Read in
// parts on three threads, with parts and windows of a size the input's
// length picks, it must give the same model, or the same failure.
#include "fuzz/harness.h"
#include "glm/read_seam.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::installHandler();
    {
        fuzz::Scratch scratch;
        const std::string path = fuzz::writeModelFiles(scratch, data, size, "model.obj");
        GlmModel* model = fuzz::readModel(path);
        const std::string message = model ? "" : fuzz::lastFailureMessage();
        const std::string dump = fuzz::dumpModel(model);
        if (model) {
            fuzz::checkModel(model);
            glmReleaseModel(model);
        }
        const size_t partBytes = 1 + size % 61;
        GlmModel* inParts = glm_internal::readObjInParts(path.c_str(), 3, partBytes, 1 + size % 23);
        const bool failed = fuzz::takeFailure();
        if ((inParts == nullptr) != failed) fuzz::violation("in parts: a model and a failure, or neither");
        if ((failed ? fuzz::lastFailureMessage() : "") != message) {
            fuzz::violation("in parts of %zu: \"%s\", on one thread: \"%s\"", partBytes,
                            failed ? fuzz::lastFailureMessage().c_str() : "", message.c_str());
        }
        if (fuzz::dumpModel(inParts) != dump) fuzz::violation("in parts of %zu the model differs", partBytes);
        if (inParts) glmReleaseModel(inParts);
    }
    fuzz::checkNoOpenFiles();
    return 0;
}
