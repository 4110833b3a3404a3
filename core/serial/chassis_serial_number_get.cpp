#include <algorithm>
#include <cstdio>
#include <cstring>

#include <vlibc/err.h>
#include <vlibc/serial.h>
#include <vlibc/string.h>

#include "internal/vlibi_file.h"

int VORNChassisSerialNumberGet(char *buf, int size) {
    if (!buf || size <= 0) {
        VLIBC_ERR_SET(ERR_BAD_PARAM);
        return -1;
    }
    vlibi::UniqueFile fp(std::fopen("/tmp/vorn-chassis-serial-number", "re"));
    if (!fp) {
        VLIBC_ERR_SET(ERR_OPEN);
        return -1;
    }
    char line[36] = {};
    if (!std::fgets(line, sizeof line, fp.get())) {
        VLIBC_ERR_SET(ERR_READ);
        return -1;
    }
    int len = VLIBCStringTrimSpace(line, nullptr);
    if (len < 0)
        return -1;
    const size_t copied = std::min(static_cast<size_t>(len), static_cast<size_t>(size) - 1);
    std::memcpy(buf, line, copied);
    buf[copied] = '\0';
    return 0;
}
