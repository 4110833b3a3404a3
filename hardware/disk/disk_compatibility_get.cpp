#include <json-c/json.h>
#include <regex.h>
#include <syslog.h>

#include <cstdio>
#include <cstring>
#include <string_view>

#include <vlibc/conf.h>
#include <vlibc/cred.h>
#include <vlibc/err.h>
#include <vlibc/file.h>
#include <vlibc/string.h>
#include <vornhw/disk_compat.h>
#include <vornhw/disk_info.h>
#include <vornhw/m2.h>
#include <vornhw/smart.h>

#include "internal/vlibi_json.h"
#include "internal/vlibi_scan.h"

namespace {

using vlibi::JsonPtr;

constexpr char kDefaults[] = "/etc.defaults/vorninfo.conf";
constexpr char kVersionFile[] = "/etc.defaults/VERSION";
constexpr char kDbFormat[] = "/var/lib/disk-compatibility/%s_v7.db";
constexpr char kModelsKey[] = "disk_compatbility_info";

const char *JsonText(json_object *obj) {
    return json_object_to_json_string(obj);
}

// "%f" as the maker's databases are written for: a leading number is enough.
bool ParseTag(const char *text, float *value) {
    return text && std::sscanf(text, "%f", value) == 1;
}

int WordToCompat(const char *word) {
    const std::string_view w = word ? word : "";
    if (w == "support")
        return DISK_COMPAT_SUPPORT;
    if (w == "not_support")
        return DISK_COMPAT_NOT_SUPPORT;
    return DISK_COMPAT_UNVERIFIED;
}

// The index of the interval that covers `version`: the first tag above it,
// else the number of tags.
size_t IntervalIndex(json_object *tags, const char *version) {
    float wanted = 0.0f;
    if (!ParseTag(version, &wanted)) {
        VLIBC_LOG_ERR("unexpected input string: %s", version);
        VLIBC_LOG_ERR("Failed to transform timetag: %s from char to float", version);
        wanted = 0.0f;
    }
    const size_t count = json_object_array_length(tags);
    for (size_t i = 0; i < count; ++i) {
        json_object *tag = json_object_array_get_idx(tags, i);
        if (!tag) {
            VLIBC_LOG_ERR("Failed to get array's index %d from %s", static_cast<int>(i),
                          JsonText(tags));
            continue;
        }
        const char *text = json_object_get_string(tag);
        float value = 0.0f;
        if (!ParseTag(text, &value)) {
            VLIBC_LOG_ERR("unexpected input string: %s", text ? text : "");
            VLIBC_LOG_ERR("Failed to transform timetag: %s from char to float", text ? text : "");
            continue;
        }
        if (value > wanted)
            return i;
    }
    return count;
}

// The model entry: the exact key, else the first key in file order that
// matches anywhere in the model, letters of either case.
json_object *ModelEntry(json_object *models, const char *model) {
    json_object *entry = nullptr;
    if (json_object_object_get_ex(models, model, &entry))
        return entry;
    json_object_object_foreach(models, key, value) {
        if (DiskRegexMatch(model, key, REG_EXTENDED | REG_ICASE, 0, 0) == 1)
            return value;
    }
    return nullptr;
}

// The expansion unit's name as its database is named: a trailing "-" with
// only digits after it (or nothing) is cut off.
void CutUnitNumber(char *name) {
    char *dash = std::strrchr(name, '-');
    if (!dash)
        return;
    for (const char *p = dash + 1; *p; ++p) {
        if (*p < '0' || *p > '9')
            return;
    }
    *dash = '\0';
}

}  // namespace

void DiskCompatibilityUnitNameCut(char *szName) {
    if (szName)
        CutUnitNumber(szName);
}

int DiskJsonStringGet(json_object *obj, const char *szKey, char *szBuf, int cbBuf) {
    if (!obj || !szKey || !szBuf || cbBuf < 0)
        return -1;
    json_object *value = nullptr;
    if (!json_object_object_get_ex(obj, szKey, &value))
        return -1;
    const char *text = json_object_get_string(value);
    std::snprintf(szBuf, static_cast<size_t>(cbBuf), "%s", text ? text : "");
    return 0;
}

int DiskJsonArrayGet(json_object *obj, const char *szKey, json_object **ppArray) {
    if (!obj || !szKey || !ppArray)
        return -1;
    json_object *value = nullptr;
    if (!json_object_object_get_ex(obj, szKey, &value) ||
        !json_object_is_type(value, json_type_array))
        return -1;
    *ppArray = value;
    return 0;
}

int DiskCompatibilityTimelineGet(json_object *entry, const char *szVersion, int *pCompat) {
    if (!entry || !szVersion || !pCompat) {
        VLIBC_LOG_ERR("Invalid Input");
        return -1;
    }
    // A value that is no array counts as absent: json-c's array calls take
    // arrays only.
    json_object *tags = nullptr;
    json_object *intervals = nullptr;
    const bool hasTags = DiskJsonArrayGet(entry, "zem_ver", &tags) == 0;
    const bool hasIntervals = DiskJsonArrayGet(entry, "compatibility_interval", &intervals) == 0;
    const size_t tagCount = hasTags ? json_object_array_length(tags) : 0;
    const size_t intervalCount = hasIntervals ? json_object_array_length(intervals) : 0;
    if (tagCount == 0 && intervalCount == 0)
        return -1;
    if (intervalCount != tagCount + 1) {
        VLIBC_LOG_ERR("length does not match: %s", JsonText(entry));
        return -1;
    }
    const size_t index = hasTags ? IntervalIndex(tags, szVersion) : 0;
    json_object *interval = json_object_array_get_idx(intervals, index);
    if (!interval) {
        VLIBC_LOG_ERR("Failed to get array's index %d from %s", static_cast<int>(index),
                      JsonText(intervals));
        *pCompat = DISK_COMPAT_ERROR;
        return 0;
    }
    json_object *word = nullptr;
    if (!json_object_object_get_ex(interval, "compatibility", &word)) {
        VLIBC_LOG_ERR("Failed to get compatibility From Node %s", JsonText(intervals));
        *pCompat = DISK_COMPAT_ERROR;
        return 0;
    }
    *pCompat = WordToCompat(json_object_get_string(word));
    return 0;
}

int DiskCompatibilityDbPathGet(const char *szDisk, char *szPath, int cbPath) {
    if (!szDisk || !szPath || cbPath <= 0)
        return -1;
    const int cardId = M2CardModelIdGet(szDisk);
    char model[32] = {};
    if (VLIBCFileGetKeyValue(kDefaults, "upnpmodelname", model, sizeof model, 0) <= 0) {
        VLIBC_LOG_ERR("Failed to get value of %s in %s", "upnpmodelname", kDefaults);
        return -1;
    }
    if (!VLIBCStringCaseLower(model, nullptr, sizeof model) ||
        VLIBCStringTrimSpace(model, nullptr) < 0) {
        VLIBC_LOG_ERR("Failed to lower case/trim model name %s", model);
        return -1;
    }
    char name[1024] = {};
    if (cardId >= M2C_MODEL_MC_A && cardId <= M2C_MODEL_MC_D) {
        const char *card = M2CardNameGet(cardId);
        std::snprintf(name, sizeof name, "%s_%s", model, card ? card : "");
    } else {
        char unit[1024] = {};
        int located = 0;
        {
            ENTERCriticalSection;
            located = DiskLocateHostGet(szDisk, unit, sizeof unit, 0);
            LEAVECriticalSection;
        }
        if (located < 0) {
            VLIBC_LOG_ERR("Failed to get container name %s", szDisk);
            return -1;
        }
        if (unit[0] == '\0' || VLIBCConfSupportVornDriveAbility() == 1) {
            std::snprintf(name, sizeof name, "%s_host", model);
        } else {
            CutUnitNumber(unit);
            std::snprintf(name, sizeof name, "%s", unit);
        }
    }
    if (!VLIBCStringCaseLower(name, nullptr, sizeof name)) {
        VLIBC_LOG_ERR("Failed to lower case container name %s", name);
        return -1;
    }
    std::snprintf(szPath, static_cast<size_t>(cbPath), kDbFormat, name);
    return 0;
}

int DiskCompatibilityVersionGet(int *pBase, int *pNano) {
    if (!pBase || !pNano) {
        VLIBC_LOG_ERR("Invalid input");
        return -1;
    }
    char base[16] = {};
    char nano[16] = {};
    if (VLIBCFileGetKeyValue(kVersionFile, "base", base, sizeof base, 0) <= 0) {
        VLIBC_LOG_ERR("Failed to get ZEM base number");
        return -1;
    }
    if (VLIBCFileGetKeyValue(kVersionFile, "nano", nano, sizeof nano, 0) <= 0) {
        VLIBC_LOG_ERR("Failed to get ZEM nano number");
        return -1;
    }
    const auto baseNumber = vlibi::ParseNumber<int>(base);
    if (!baseNumber)
        VLIBC_LOG_ERR("Fail to get build number from %s", base);
    const auto nanoNumber = vlibi::ParseNumber<int>(nano);
    if (!nanoNumber)
        VLIBC_LOG_ERR("Fail to get nano from %s", nano);
    *pBase = baseNumber.value_or(0);
    *pNano = nanoNumber.value_or(0);
    return 0;
}

int DiskCompatibilityGet(const char *szDisk, int build, int nano, int force) {
    if (!szDisk) {
        VLIBC_LOG_ERR("Invalid argument");
        return DISK_COMPAT_ERROR;
    }
    const int vornatic = DiskIsVornatic(szDisk);
    if (!force && !VLIBCConfSupportDiskCompatibility())
        return DISK_COMPAT_OFF;

    char model[64] = {};
    if (DiskModelGet(szDisk, model, sizeof model) != 0) {
        VLIBC_LOG_ERR("Failed to get Disk Model name %s", szDisk);
        return DISK_COMPAT_ERROR;
    }
    if (VLIBCStringTrimSpace(model, nullptr) <= 0) {
        VLIBC_LOG_ERR("Failed to trim space %s", szDisk);
        return DISK_COMPAT_ERROR;
    }
    char firmware[64] = {};
    char serial[64] = {};
    if (SmartFirmAndSerialRead(szDisk, firmware, sizeof firmware, serial, sizeof serial) != 0) {
        VLIBC_LOG_ERR("Failed to get firmware and SN of %s", szDisk);
        return DISK_COMPAT_ERROR;
    }
    char path[4095] = {};
    if (DiskCompatibilityDbPathGet(szDisk, path, sizeof path) != 0) {
        VLIBC_LOG_ERR("Failed to get database path on %s", szDisk);
        return DISK_COMPAT_ERROR;
    }
    if (VLIBCFileIsRegular(path) != 1) {
        VLIBC_LOG_ERR("Compatibility database %s is not exist", path);
        return DISK_COMPAT_ERROR;
    }
    const JsonPtr root(json_object_from_file(path));
    if (!root || !json_object_is_type(root.get(), json_type_object)) {
        VLIBC_LOG_ERR("Failed to load Compatibility database %s", path);
        return DISK_COMPAT_ERROR;
    }
    json_object *models = nullptr;
    if (!json_object_object_get_ex(root.get(), kModelsKey, &models)) {
        VLIBC_LOG_ERR("Failed to parse compatibility database %s", path);
        return DISK_COMPAT_ERROR;
    }
    if (!models)
        return DISK_COMPAT_ERROR;
    if (!json_object_is_type(models, json_type_object)) {
        VLIBC_LOG_ERR("Failed to parse compatibility database %s", path);
        return DISK_COMPAT_ERROR;
    }

    char version[32] = {};
    std::snprintf(version, sizeof version, "%d.%d", build, nano);

    json_object *modelEntry = ModelEntry(models, model);
    if (!modelEntry)
        return DISK_COMPAT_UNVERIFIED;
    json_object *firmwareEntry = nullptr;
    if (!json_object_object_get_ex(modelEntry, firmware, &firmwareEntry) &&
        !json_object_object_get_ex(modelEntry, "default", &firmwareEntry)) {
        VLIBC_LOG_ERR("There's no default firmware for disk model info %s", JsonText(modelEntry));
        firmwareEntry = nullptr;
    }
    if (!firmwareEntry) {
        VLIBC_LOG_ERR("Failed to get default time line for disk model %s firmware %s", model,
                      firmware);
        VLIBC_LOG_ERR("Failed to get compatibility info");
        return DISK_COMPAT_ERROR;
    }
    int compat = DISK_COMPAT_ERROR;
    if (DiskCompatibilityTimelineGet(firmwareEntry, version, &compat) < 0) {
        VLIBC_LOG_ERR("Failed to get compatibility timeline from database");
        return compat;
    }
    if (compat == DISK_COMPAT_NOT_SUPPORT && vornatic == 1)
        return DISK_COMPAT_NOT_SUPPORT_VORNATIC;
    return compat;
}

int DiskCompatibilityCurrentGet(const char *szDisk, int force) {
    int base = 0;
    int nano = 0;
    if (DiskCompatibilityVersionGet(&base, &nano) != 0) {
        VLIBC_LOG_ERR("Fail to get zem version from %s", kVersionFile);
        return DISK_COMPAT_ERROR;
    }
    return DiskCompatibilityGet(szDisk, base, nano, force);
}
