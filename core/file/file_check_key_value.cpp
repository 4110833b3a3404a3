#include <strings.h>

#include <vlibc/err.h>
#include <vlibc/file.h>

int VLIBCFileCheckKeyValue(const char *path, const char *key, const char *expected, int dflt) {
    if (!path || !key || !expected) {
        VLIBC_ERR_SET(ERR_BAD_PARAM);
        return 0;
    }
    char value[512];
    int ret = VLIBCFileGetKeyValue(path, key, value, sizeof value, 0);
    if (ret == 0)
        return dflt;
    if (ret < 0) {
        VLIBC_LOG(LOG_DEBUG, "VLIBCFileGetKeyValue(%s) failed " VLIBC_ERR_FMT, key, VLIBC_ERR_ARGS);
        return 0;
    }
    return ::strcasecmp(value, expected) == 0 ? 1 : 0;
}
