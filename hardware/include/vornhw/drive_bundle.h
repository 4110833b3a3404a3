// The maker's own drives among the box's disks: bundle drives (maker-branded)
// and bundle SSDs (maker-branded SSDs that the drive attribute database
// describes as bundle models), and that database's model records.
#pragma once

#include <cstdint>

#include <vornhw/disk_info.h>

struct json_object;

// Kinds of DriveBundleDiskEnum.
inline constexpr int DRIVE_BUNDLE_KIND_SSD = 1;
inline constexpr int DRIVE_BUNDLE_KIND_DRIVE = 3;

// The drive attribute database: the working copy, written from the
// installed file when it is missing.
inline constexpr char SZF_DRIVE_ATTR_DB_TMP[] = "/tmp/drive_attribute.db";
inline constexpr char SZF_DRIVE_ATTR_DB[] = "/var/lib/drive_attribute/drive_attribute.db";

// Kinds of DRIVE_BUNDLE_SMART_ATTR.
inline constexpr int DRIVE_BUNDLE_ATTR_POWER_ON_HOUR = 0;
inline constexpr int DRIVE_BUNDLE_ATTR_AVG_ERASE_COUNT = 1;
inline constexpr int DRIVE_BUNDLE_ATTR_LATER_BAD_BLOCK_COUNT = 2;

struct DRIVE_BUNDLE_SMART_ATTR {
    int32_t kind;
    int32_t id;  // SMART attribute number
    int32_t shift;
    uint64_t mask;
    DRIVE_BUNDLE_SMART_ATTR *next;
};

struct DRIVE_BUNDLE_MODEL_CONF {
    int32_t reserve;
    int32_t badBlockCntThr;
    DRIVE_BUNDLE_SMART_ATTR *attrs;  // the last one read first
};

// The internal, expansion-unit and M.2 disks of `kind` (the system disk
// never): their number with the list in *ppOut (the caller frees it with
// DiskInfoListFree); 0 with *ppOut untouched; negative on failure.
int DriveBundleDiskEnum(DISK_INFO_LIST **ppOut, int kind);
int BundleDriveEnum(DISK_INFO_LIST **ppOut);
int BundleSsdEnum(DISK_INFO_LIST **ppOut);

// List filters of the enumeration: 1 drop the node, 0 keep it.
int DriveBundleDropSysDisk(DISK_INFO_LIST *pNode);
int DriveBundleDropNonBundleDrive(DISK_INFO_LIST *pNode);
int DriveBundleDropNonBundleSsd(DISK_INFO_LIST *pNode);
// 1 the system disk (the path holds "sysd"), 2 any other disk, 0 null.
int DriveBundleDiskRoleGet(const char *szPath);

// "/dev/<name>": 1 bundle SSD, 0 not, -1 error. The cache's "is_bundle_ssd"
// answers first; NoCache always asks the disk and the databases.
int SsdBundleIsBundleSsd(const char *szDisk);
int SsdBundleIsBundleSsdNoCache(const char *szDisk);

// The disk model's record in *ppOut (which must hold null): 0 built, 1 not a
// bundle model, 2 the model is not in the database, -1 error.
int DriveBundleModelConfGet(const char *szDisk, DRIVE_BUNDLE_MODEL_CONF **ppOut);
// Frees the record and its attributes; *ppConf becomes null.
void DriveBundleModelConfFree(DRIVE_BUNDLE_MODEL_CONF **ppConf);
// One attribute description under `szKey` of `attrs`: 0 with a new record in
// *ppOut, -1 (*ppOut null).
int DriveBundleSmartAttrGet(json_object *attrs, const char *szKey, int kind,
                            DRIVE_BUNDLE_SMART_ATTR **ppOut);
// The disk model's entry of the drive attribute database (the caller puts
// it), or null with the error state: ERR_NOT_FOUND only when the model is
// not listed.
json_object *DriveAttributeDbModelGet(const char *szDisk);
