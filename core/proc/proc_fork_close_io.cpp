#include <unistd.h>

#include <vlibc/err.h>
#include <vlibc/proc.h>

#include "internal/vlibi_proc.h"

pid_t VLIBCProcFork() {
    const pid_t pid = ::fork();
    if (pid < 0) {
        VLIBC_LOG_ERR("fork error, errno=%m");
        return -1;
    }
    if (pid == 0)
        vlibi::NullStdio();
    return pid;
}
