#include <json-c/json.h>
#include <syslog.h>

#include <cstdlib>

#include <vlibc/err.h>
#include <vornhw/drive_bundle.h>

#include "internal/vlibi_json.h"

namespace {

constexpr char kDbName[] = "drive_attribute.db";

struct AttrKey {
    const char *key;
    int kind;
};

// Read in this order and pushed at the front each.
constexpr AttrKey kAttrKeys[] = {
    {"avg_erase_count", DRIVE_BUNDLE_ATTR_AVG_ERASE_COUNT},
    {"power_on_hour", DRIVE_BUNDLE_ATTR_POWER_ON_HOUR},
    {"later_bad_block_count", DRIVE_BUNDLE_ATTR_LATER_BAD_BLOCK_COUNT},
};

// The record of a bundle model entry into conf: 0, or -1.
int ConfFill(json_object *entry, DRIVE_BUNDLE_MODEL_CONF *conf) {
    json_object *value = nullptr;
    if (!json_object_object_get_ex(entry, "bundle_reserve_1", &value)) {
        VLIBC_LOG_ERR("Failed to get %s in %s", "bundle_reserve_1", kDbName);
        return -1;
    }
    conf->reserve = json_object_get_int(value);
    conf->badBlockCntThr = json_object_object_get_ex(entry, "bad_block_cnt_thr", &value)
                               ? json_object_get_int(value)
                               : 0;
    json_object *attrs = nullptr;
    if (!json_object_object_get_ex(entry, "bundle_smart_attrs", &attrs)) {
        VLIBC_LOG_ERR("Failed to get %s in %s", "bundle_smart_attrs", kDbName);
        return -1;
    }
    for (const AttrKey &k : kAttrKeys) {
        DRIVE_BUNDLE_SMART_ATTR *attr = nullptr;
        if (DriveBundleSmartAttrGet(attrs, k.key, k.kind, &attr) != 0)
            return -1;
        attr->next = conf->attrs;
        conf->attrs = attr;
    }
    return 0;
}

}  // namespace

int DriveBundleSmartAttrGet(json_object *attrs, const char *szKey, int kind,
                            DRIVE_BUNDLE_SMART_ATTR **ppOut) {
    if (!ppOut)
        return -1;
    *ppOut = nullptr;
    json_object *desc = nullptr;
    if (!attrs || !szKey || !json_object_object_get_ex(attrs, szKey, &desc)) {
        VLIBC_LOG_ERR("Failed to get %s from db", szKey ? szKey : "");
        return -1;
    }
    auto *attr =
        static_cast<DRIVE_BUNDLE_SMART_ATTR *>(std::calloc(1, sizeof(DRIVE_BUNDLE_SMART_ATTR)));
    if (!attr) {
        VLIBC_LOG_ERR("Failed to calloc %zu", sizeof(DRIVE_BUNDLE_SMART_ATTR));
        return -1;
    }
    json_object *value = nullptr;
    const char *missing = nullptr;
    if (!json_object_object_get_ex(desc, "id", &value)) {
        missing = "id";
    } else {
        attr->id = json_object_get_int(value);
        if (!json_object_object_get_ex(desc, "mask", &value)) {
            missing = "mask";
        } else {
            // Hexadecimal text; a number counts by its decimal digits.
            const char *text = json_object_get_string(value);
            attr->mask = std::strtoul(text ? text : "", nullptr, 16);
            if (!json_object_object_get_ex(desc, "shift", &value))
                missing = "shift";
            else
                attr->shift = json_object_get_int(value);
        }
    }
    if (missing) {
        VLIBC_LOG_ERR("Failed to get %s", missing);
        std::free(attr);
        return -1;
    }
    attr->kind = kind;
    *ppOut = attr;
    return 0;
}

int DriveBundleModelConfGet(const char *szDisk, DRIVE_BUNDLE_MODEL_CONF **ppOut) {
    if (!szDisk || !ppOut || *ppOut) {
        VLIBC_LOG_ERR("Invalid input arguments");
        return -1;
    }
    VLIBCErrSet(ERR_NONE, VORN_SOURCE_FILE, __LINE__);
    const vlibi::JsonPtr entry(DriveAttributeDbModelGet(szDisk));
    if (!entry) {
        if (VLIBCErrGet() == ERR_NOT_FOUND)
            return 2;
        VLIBC_LOG_ERR("Failed to load attribute DB of disk %s", szDisk);
        return -1;
    }
    json_object *isBundle = nullptr;
    if (!json_object_object_get_ex(entry.get(), "is_bundle", &isBundle) ||
        json_object_get_int(isBundle) == 0)
        return 1;
    auto *conf =
        static_cast<DRIVE_BUNDLE_MODEL_CONF *>(std::calloc(1, sizeof(DRIVE_BUNDLE_MODEL_CONF)));
    if (!conf) {
        VLIBC_LOG_ERR("calloc failed to alloc %zu", sizeof(DRIVE_BUNDLE_MODEL_CONF));
        return -1;
    }
    if (ConfFill(entry.get(), conf) != 0) {
        DriveBundleModelConfFree(&conf);
        return -1;
    }
    *ppOut = conf;
    return 0;
}
