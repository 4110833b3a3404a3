/*
 * Copies one top-level string of a service's merged configuration into the caller's buffer. It
 * returns 1 when found, 0 when the key is absent and the buffer is left untouched, and -1 on
 * failure.
 */
#include <json-c/json.h>

#include <algorithm>
#include <cstring>

#include <vlibc/err.h>
#include <vlibc/servicecfg.h>

#include "internal/vlibi_json.h"

int VORNServiceCfgStringValueGet(const char *szService, const char *szKey, char *szBuf, int cbBuf) {
    if (!szService || !szKey || !szBuf || cbBuf <= 0) {
        VLIBC_ERR_SET(ERR_BAD_PARAM);
        return -1;
    }
    vlibi::JsonPtr root(VORNServiceCfgMergedRootGet(szService));
    if (!root)
        return -1;
    json_object *value = nullptr;
    if (!json_object_object_get_ex(root.get(), szKey, &value))
        return 0;
    if (!json_object_is_type(value, json_type_string)) {
        VLIBC_ERR_SET(ERR_FORMAT);
        return -1;
    }
    const char *text = json_object_get_string(value);
    // A longer value is cut without an error: with cbBuf 6, "disabled" is stored as "disab".
    const size_t n = std::min(std::strlen(text), static_cast<size_t>(cbBuf - 1));
    std::memcpy(szBuf, text, n);
    szBuf[n] = '\0';
    return 1;
}
