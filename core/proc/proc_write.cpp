#include <unistd.h>

#include <vlibc/err.h>
#include <vlibc/proc.h>

#include "internal/vlibi_retry.h"

ssize_t VLIBCProcWrite(int fd, const void *buf, size_t len) {
    if (!buf || len == 0 || fd < 0) {
        VLIBC_ERR_SET(ERR_BAD_PARAM);
        return -1;
    }
    return vlibi::RetryInterrupted([&] { return ::write(fd, buf, len); });
}
