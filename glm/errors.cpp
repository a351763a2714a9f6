// The error path: failures that end an operation, warnings, and the memory
// every part of the library allocates through them. See glm.h for the
// interface.

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "glm/internal.h"

using namespace glm_detail;


namespace {

// Formats failure and warning messages and decides where they go. A failure leaves fail() in one
// of three ways: stored when this thread keeps failures, handed to the installed handler, or
// printed before the process exits. The first two throw Abort, which entry points such as
// glmReadOBJ catch. Warnings let the caller carry on. The handlers are shared by all threads,
// while keptFailure is per thread.
GlmErrorHandler errorHandler = nullptr;
void* errorUser = nullptr;
GlmWarningHandler warningHandler = nullptr;
void* warningUser = nullptr;
thread_local Failure* keptFailure = nullptr;

// The text of a printf-style message, in short (a stack buffer of the
// caller's) when it fits there, so that a failure reported because memory
// ran out needs none; a longer one is formatted on the heap, or cut to the
// short buffer when even that fails.
struct Message {
    char shortText[512];
    std::string longText;
    const char* text = shortText;
};

void formatMessage(Message& message, const char* format, va_list args)
{
    va_list copy;
    va_copy(copy, args);
    const int length = std::vsnprintf(message.shortText, sizeof message.shortText, format, copy);
    va_end(copy);
    if (length < 0 || static_cast<size_t>(length) < sizeof message.shortText) return;
    try {
        message.longText.resize(static_cast<size_t>(length));
        std::vsnprintf(message.longText.data(), message.longText.size() + 1, format, args);
        message.text = message.longText.c_str();
    } catch (const std::bad_alloc&) {
    }
}

} // namespace

void glm_detail::fail(FILE* stream, int status, const char* format, ...)
{
    const int error = errno;  // the handler sees the reason its caller left
    Message message;
    va_list args;
    va_start(args, format);
    formatMessage(message, format, args);
    va_end(args);

    if (keptFailure) {
        keptFailure->stream = stream;
        keptFailure->status = status;
        try {
            keptFailure->message = message.text;
        } catch (const std::bad_alloc&) {
            keptFailure->outOfMemory = true;
        }
        throw Abort{};
    }
    if (!errorHandler) {
        std::fputs(message.text, stream);
        std::fflush(stream);
        std::exit(status);
    }
    errno = error;
    errorHandler(status, message.text, errorUser);
    throw Abort{};
}

void glm_detail::keepFailures(Failure* into)
{
    keptFailure = into;
}

void glm_detail::failAsKept(const Failure& failure)
{
    if (failure.outOfMemory) fail(stderr, 1, "%s(): out of memory\n", failure.who);
    fail(failure.stream, failure.status, "%s", failure.message.c_str());
}

void glm_detail::warn(FILE* stream, const char* format, ...)
{
    Message message;
    va_list args;
    va_start(args, format);
    formatMessage(message, format, args);
    va_end(args);
    if (warningHandler) warningHandler(message.text, warningUser);
    else std::fputs(message.text, stream);
}

void* glm_detail::allocate(size_t count, size_t size, const char* who)
{
    // calloc may return null for zero bytes, which would look like exhausted memory, so at least
    // one byte is requested.
    void* memory = std::calloc(count ? count : 1, size ? size : 1);
    if (!memory) fail(stderr, 1, "%s(): out of memory\n", who);
    return memory;
}

// In this order: smooth wins over flat, material over colour, and a warning
// is given on every call; a later check sees the flags as the earlier ones
// left them.
unsigned int glm_detail::glmInternalReconcileMode(const GlmModel* model, unsigned int mode,
                                                  const char* const (&warnings)[7])
{
    const auto drop = [&mode](unsigned int flag, const char* warning) {
        warn(stdout, "%s", warning);
        mode &= ~flag;
    };
    if ((mode & DRAW_FLAT) && !model->facetnorms) drop(DRAW_FLAT, warnings[0]);
    if ((mode & DRAW_SMOOTH) && !model->normals) drop(DRAW_SMOOTH, warnings[1]);
    if ((mode & DRAW_TEXTURE) && !model->uvs) drop(DRAW_TEXTURE, warnings[2]);
    // With flat and smooth requested but no normals, smooth is already gone here, so flat
    // survives.
    if ((mode & DRAW_FLAT) && (mode & DRAW_SMOOTH)) drop(DRAW_FLAT, warnings[3]);
    if ((mode & DRAW_COLOR) && !model->mtls) drop(DRAW_COLOR, warnings[4]);
    if ((mode & DRAW_MATERIAL) && !model->mtls) drop(DRAW_MATERIAL, warnings[5]);
    if ((mode & DRAW_COLOR) && (mode & DRAW_MATERIAL)) drop(DRAW_COLOR, warnings[6]);
    return mode;
}

char* glm_detail::copyString(const char* text, const char* who)
{
    const size_t length = std::strlen(text);
    char* copy = static_cast<char*>(allocate(length + 1, 1, who));
    std::memcpy(copy, text, length + 1);
    return copy;
}

// A null handler brings back printing and exiting.
void glmSetErrorHandler(GlmErrorHandler handler, void* user)
{
    errorHandler = handler;
    errorUser = user;
}

void glmSetWarningHandler(GlmWarningHandler handler, void* user)
{
    warningHandler = handler;
    warningUser = user;
}
