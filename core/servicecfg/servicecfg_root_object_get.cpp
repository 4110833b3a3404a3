#include <json-c/json.h>
#include <unistd.h>

#include <utility>

#include <vlibc/err.h>
#include <vlibc/file.h>
#include <vlibc/servicecfg.h>

#include "internal/vlibi_json.h"
#include "internal/vlibi_servicecfg.h"

using vlibi::JsonPtr;

json_object *VORNServiceCfgRootObjectGet(const char *szServ, int type) {
    VLIBC_CHECK_ARG(((void *)0) != szServ, nullptr);
    char szPath[vlibi::kServiceCfgPathMax + 1];
    if (VORNServiceCfgConfigPathGet(type, szServ, szPath, sizeof szPath) < 0) {
        VLIBC_LOG_ERR("Fail to get config for service [%s]", szServ);
        return nullptr;
    }
    const bool regular = VLIBCFileIsRegular(szPath) == 1;
    if (type == SERVICECFG_FILE_DEFAULT && !regular) {
        VLIBC_LOG_ERR("service config for service [%s] is not exist", szServ);
        VLIBC_ERR_SET(ERR_NO_CACHE);
        return nullptr;
    }
    JsonPtr parsed(regular ? json_object_from_file(szPath) : nullptr);

    if (type == SERVICECFG_FILE_DEFAULT) {
        if (parsed && !json_object_is_type(parsed.get(), json_type_object)) {
            VLIBC_LOG_ERR("Incorrect object format on service [%s]", szServ);
            VLIBC_ERR_SET(ERR_FORMAT);
            return nullptr;
        }
        if (vlibi::ServiceCfgValidateParsed(parsed.get(), szPath) < 0) {
            VLIBC_LOG_ERR("Failed to validate service file [%s]", szServ);
            return nullptr;
        }
        return parsed.release();
    }

    if (!parsed) {
        // Absent, or not JSON at all: nothing is overridden, the file stays.
        parsed.reset(json_object_new_object());
        if (!parsed) {
            VLIBC_LOG_ERR("Failed to create json object for service [%s]", szServ);
            VLIBC_ERR_SET(ERR_OUT_OF_MEMORY);
        }
        return parsed.release();
    }
    if (!json_object_is_type(parsed.get(), json_type_object)) {
        VLIBC_LOG_ERR("Incorrect object format on service [%s] type [%d] config, remove file [%s]",
                      szServ, type, szPath);
        ::unlink(szPath);
        VLIBC_ERR_SET(ERR_FORMAT);
        return nullptr;
    }
    return parsed.release();
}

json_object *VORNServiceCfgMergedRootGet(const char *szService) {
    VLIBC_CHECK_ARG(((void *)0) != szService, nullptr);
    JsonPtr merged(VORNServiceCfgRootObjectGet(szService, SERVICECFG_FILE_DEFAULT));
    if (!merged)
        return nullptr;
    for (int type : {SERVICECFG_FILE_OVERRIDE, SERVICECFG_FILE_RUNTIME}) {
        JsonPtr layer(VORNServiceCfgRootObjectGet(szService, type));
        VORNServiceCfgObjectMerge(layer.get(), merged.get());
    }
    return merged.release();
}

void VORNServiceCfgObjectMerge(json_object *src, json_object *dst) {
    if (!json_object_is_type(src, json_type_object) ||
        !json_object_is_type(dst, json_type_object) || src == dst)
        return;
    json_object_iterator it = json_object_iter_begin(src);
    const json_object_iterator end = json_object_iter_end(src);
    for (; !json_object_iter_equal(&it, &end); json_object_iter_next(&it)) {
        const char *key = json_object_iter_peek_name(&it);
        JsonPtr value(json_object_get(json_object_iter_peek_value(&it)));
        json_object_object_del(dst, key);
        vlibi::JsonAdd(dst, key, std::move(value));
    }
}
