// OBJ reader: the input up to its first NUL is the OBJ file, the rest the
// material library "m.mtl" it may name. Accepted models must be sound;
// rejected ones must be reported, released and their files closed.
#include "fuzz/harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::installHandler();
    {
        fuzz::Scratch scratch;
        const std::string path = fuzz::writeModelFiles(scratch, data, size, "model.obj");
        if (GlmModel* model = fuzz::readModel(path)) {
            fuzz::checkModel(model);
            glmReleaseModel(model);
        }
    }
    fuzz::checkNoOpenFiles();
    return 0;
}
