#include <cstdint>
#include <cstring>

#include <vlibc/err.h>
#include <vornhw/ebox.h>

int VORNEBoxErrorProcessGet(EBOX_HANDLE *handle, uint32_t *inErrorHandling) {
    if (!handle || !inErrorHandling)
        return 0;
    *inErrorHandling = 0;
    constexpr const char *kKey = "error_handle";
    char value[256] = {};
    if (!VORNEBoxInfoKeyGet(kKey, handle->infoPath, value, sizeof value))
        return 0;
    if (std::strncmp(value, "no", 2) == 0)
        return 1;
    if (std::strncmp(value, "yes", 3) == 0) {
        *inErrorHandling = 1;
        return 1;
    }
    VLIBC_LOG_ERR("value of [%s] is [%s]. Not right", kKey, value);
    return 0;
}
