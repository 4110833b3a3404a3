#include <fcntl.h>
#include <json-c/json.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include <vlibc/err.h>
#include <vlibc/file.h>
#include <vlibc/string.h>
#include <vornhw/disk_cache.h>
#include <vornhw/disk_info.h>
#include <vornhw/drive_bundle.h>

#include "internal/vlibi_fd.h"
#include "internal/vlibi_json.h"

namespace {

using vlibi::JsonPtr;

constexpr char kDbName[] = "drive_attribute.db";
constexpr char kTempPattern[] = "/tmp/drive_attribute.db.XXXXXX";

// The working copy lies where any user can write: only root's own file
// that nobody else may change is read.
bool WorkingCopyUsable() {
    if (VLIBCFileIsTrusted(SZF_DRIVE_ATTR_DB_TMP) != 1)
        return false;
    struct stat st {};
    return lstat(SZF_DRIVE_ATTR_DB_TMP, &st) == 0 && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// A whole new working copy, renamed over whatever stands there (a planted
// link included), so that no reader sees half a file: 0, or -1.
int WorkingCopyWrite(json_object *db) {
    char temp[sizeof kTempPattern];
    std::snprintf(temp, sizeof temp, "%s", kTempPattern);
    vlibi::UniqueFd fd(mkstemp(temp));
    if (!fd)
        return -1;
    const bool written = fchmod(fd.Get(), 0644) == 0 &&
                         json_object_to_fd(fd.Get(), db, JSON_C_TO_STRING_PLAIN) == 0 &&
                         fsync(fd.Get()) == 0;
    fd = vlibi::UniqueFd();
    if (!written || rename(temp, SZF_DRIVE_ATTR_DB_TMP) != 0) {
        unlink(temp);
        return -1;
    }
    return 0;
}

JsonPtr Load(const char *path) {
    JsonPtr db(json_object_from_file(path));
    // A root that is no object lists no model: a broken file, not an absent model.
    if (db && !json_object_is_type(db.get(), json_type_object))
        db.reset();
    if (!db) {
        VLIBC_ERR_SET(ERR_OPEN);
        VLIBC_LOG_ERR("Failed to load DB %s", path);
    }
    return db;
}

// The database: the working copy, else the installed file (then copied).
JsonPtr DbLoad() {
    if (WorkingCopyUsable())
        return Load(SZF_DRIVE_ATTR_DB_TMP);
    if (VLIBCFileIsRegular(SZF_DRIVE_ATTR_DB) == 1) {
        JsonPtr db = Load(SZF_DRIVE_ATTR_DB);
        if (db && WorkingCopyWrite(db.get()) != 0)
            VLIBC_LOG_ERR("Failed to write db to %s", SZF_DRIVE_ATTR_DB_TMP);
        return db;
    }
    VLIBC_ERR_SET(ERR_NO_CACHE);
    VLIBC_LOG_ERR("%s not exits in cache and disk", kDbName);
    return nullptr;
}

}  // namespace

json_object *DriveAttributeDbModelGet(const char *szDisk) {
    if (!szDisk) {
        VLIBC_ERR_SET(ERR_BAD_PARAM);
        return nullptr;
    }
    char model[64] = {};
    const int cached = DiskAttrStrFromCacheGet(szDisk, DISK_CACHE_MODEL, model, sizeof model);
    if (cached < 0) {
        VLIBC_ERR_SET(ERR_READ);
        VLIBC_LOG_ERR("Failed to get model name for %s from cache", szDisk);
        return nullptr;
    }
    if (cached == 1 && DiskModelGet(szDisk, model, sizeof model) != 0) {
        VLIBC_ERR_SET(ERR_READ);
        VLIBC_LOG_ERR("Failed to get model name for %s", szDisk);
        return nullptr;
    }
    char trimmed[64] = {};
    if (VLIBCStringTrimSpace(model, trimmed) <= 0) {
        VLIBC_ERR_SET(ERR_READ);
        VLIBC_LOG_ERR("Trim space error %s", model);
        return nullptr;
    }
    const JsonPtr db = DbLoad();
    if (!db)
        return nullptr;
    json_object *entry = nullptr;
    if (!json_object_object_get_ex(db.get(), trimmed, &entry) || !entry) {
        VLIBC_ERR_SET(ERR_NOT_FOUND);
        return nullptr;
    }
    return json_object_get(entry);
}
