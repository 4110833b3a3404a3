#include <cstdio>
#include <cstring>

#include <vlibc/proc.h>
#include <vornhw/board.h>

#include "internal/vlibi_file.h"

int VORNHwVersionGet(char *szBuf, int cbBuf) {
    if (!szBuf || cbBuf <= 0)
        return -1;
    vlibi::UniqueFile fp(std::fopen("/proc/sys/kernel/vorn_hw_version", "re"));
    if (!fp)
        return -1;
    std::memset(szBuf, 0, static_cast<size_t>(cbBuf));
    if (!VLIBCProcFgets(szBuf, cbBuf, fp.get()))
        return -1;
    // The kernel may append "-j" and more to the model's version.
    if (char *suffix = std::strstr(szBuf, "-j"))
        *suffix = '\0';
    return 0;
}
