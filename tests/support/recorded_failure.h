// An error handler that records the failure it is given and returns, so
// that the failing operation returns too.
#pragma once

#include <string>

struct RecordedFailure {
    int status = 0;
    std::string message;
};

// Installed with glmSetErrorHandler(recordFailure, &recorded).
inline void recordFailure(int status, const char* message, void* user)
{
    RecordedFailure* recorded = static_cast<RecordedFailure*>(user);
    recorded->status = status;
    recorded->message = message;
}
