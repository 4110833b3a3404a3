// The disk compatibility database: how well a disk is supported by an OS
// build, from the maker's per-model JSON databases, and the disk vendor
// tests the lookup, the identity reader and the disk-action matcher use.
#pragma once

struct json_object;

// Answers of DiskCompatibilityGet.
inline constexpr int DISK_COMPAT_ERROR = 0;
inline constexpr int DISK_COMPAT_SUPPORT = 1;
inline constexpr int DISK_COMPAT_UNVERIFIED = 2;  // also any other word, or no model entry
inline constexpr int DISK_COMPAT_NOT_SUPPORT = 3;
inline constexpr int DISK_COMPAT_OFF = 4;  // not forced and the feature is off
inline constexpr int DISK_COMPAT_NOT_SUPPORT_VORNATIC = 5;

// 1 when the extended regular expression matches the disk's vendor name
// (letter case counts; an empty pattern matches every disk), 0 when not or
// on error.
int DiskVendorMatch(const char *szDevice, const char *szPattern);
// 1 maker-branded, 0 not, -1 for a null device.
int DiskIsVornatic(const char *szDevice);

// The disk's ("/dev/<name>") compatibility with OS build `build`.`nano`:
// one of the DISK_COMPAT_ answers. With force 0 the appliance's
// "support_disk_compatibility" key decides whether the disk is asked at all.
// Every call parses the database afresh.
int DiskCompatibilityGet(const char *szDisk, int build, int nano, int force);
// DiskCompatibilityGet against the running system's base and nano numbers;
// DISK_COMPAT_ERROR when they cannot be read.
int DiskCompatibilityCurrentGet(const char *szDisk, int force);
// The running system's base and nano numbers: 0 (a value that is no number
// gives 0), or -1.
int DiskCompatibilityVersionGet(int *pBase, int *pNano);
// The database file of the disk's container: 0 with the path, or -1.
int DiskCompatibilityDbPathGet(const char *szDisk, char *szPath, int cbPath);
// An expansion unit's name as its database is named: a trailing "-" followed
// only by digits (or by nothing) cut off, in place.
void DiskCompatibilityUnitNameCut(char *szName);
// The answer (0-3) of a firmware entry's time line for the "%d.%d" version:
// 0 with *pCompat set, or -1 (malformed time line).
int DiskCompatibilityTimelineGet(json_object *entry, const char *szVersion, int *pCompat);

// The value of `szKey` as text (a non-string in its JSON form): 0, or -1.
int DiskJsonStringGet(json_object *obj, const char *szKey, char *szBuf, int cbBuf);
// The array under `szKey` (a borrowed reference): 0, or -1 when absent or
// no array.
int DiskJsonArrayGet(json_object *obj, const char *szKey, json_object **ppArray);
