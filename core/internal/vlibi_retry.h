// The retry of an interrupted read or write.
#pragma once

#include <sys/types.h>

#include <cerrno>

namespace vlibi {

// Up to three calls of `io`, the next one only when the previous failed with
// EINTR; errno keeps its value from before.
template <class Io>
ssize_t RetryInterrupted(Io &&io) {
    const int savedErrno = errno;
    ssize_t result = -1;
    for (int call = 0; call < 3; ++call) {
        result = io();
        if (result >= 0 || errno != EINTR)
            break;
    }
    errno = savedErrno;
    return result;
}

}  // namespace vlibi
