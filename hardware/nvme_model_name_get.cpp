#include <cstdio>
#include <cstring>

#include <vlibc/err.h>
#include <vlibc/proc.h>
#include <vornhw/nvme.h>

#include "internal/vlibi_file.h"

namespace {

constexpr char kHwVersion[] = "/proc/sys/kernel/vorn_hw_version";

}  // namespace

int VORNNVMeModelNameGet(char *szBuf, int cbBuf) {
    if (!szBuf || cbBuf <= 0) {
        VLIBC_LOG_ERR("Incorrect parameter");
        return -1;
    }
    vlibi::UniqueFile fp(std::fopen(kHwVersion, "re"));
    if (!fp) {
        VLIBC_LOG_ERR("Unable to open file %s", kHwVersion);
        return -1;
    }
    if (!VLIBCProcFgets(szBuf, cbBuf, fp.get())) {
        VLIBC_LOG_ERR("Can't get the model name");
        return -1;
    }
    if (char *suffix = std::strstr(szBuf, "-j"))
        *suffix = '\0';
    const size_t length = std::strlen(szBuf);
    if (length > 0 && szBuf[length - 1] == '\n')
        szBuf[length - 1] = '\0';
    return 0;
}
