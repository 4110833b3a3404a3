// The disk attribute cache that the appliance's storage tool keeps under
// "/run/vornstorage/disks/<name>/<attribute>", one small text file per
// attribute; this library only reads it. Devices are named "/dev/<name>":
// without that prefix the name is empty and nothing is found.
#pragma once

#include <cstdio>

inline constexpr char SZD_DISK_ATTR_CACHE[] = "/run/vornstorage/disks/";

// Attribute types of DiskAttrStrFromCacheGet.
inline constexpr int DISK_CACHE_MODEL = 0;          // "model"
inline constexpr int DISK_CACHE_SERIAL = 1;         // "serial"
inline constexpr int DISK_CACHE_IS_BUNDLE_SSD = 2;  // "is_bundle_ssd"
inline constexpr int DISK_CACHE_TYPE = 3;           // "type"

// The attribute's file opened for reading, or null (ERR_NO_CACHE when it is
// no regular file, ERR_OPEN when it cannot be opened).
FILE *DiskCacheFileOpen(const char *szDevice, const char *szAttr);
// One number of the attribute: 0, or -1 (ERR_BAD_PARAM, the open's error,
// ERR_READ).
int DiskCacheIntGet(const char *szDevice, const char *szAttr, int *pValue);
int DiskCacheInt64Get(const char *szDevice, const char *szAttr, long long *pValue);
// The attribute's text (at most 255 bytes, a trailing line feed kept): 0, or -1.
int DiskCacheStringGet(const char *szDevice, const char *szAttr, char *szBuf, int cbBuf);
// The text of a typed attribute into szBuf (zeroed first): 0 read, 1 not
// cached, -1 error.
int DiskAttrStrFromCacheGet(const char *szDevice, int type, char *szBuf, int cbBuf);
// The cached temperature of a disk named without "/dev/", or -1.
int DiskTemperatureCacheGet(const char *szName);

// The disk's temperature in degrees Celsius, or -1 when it cannot tell.
int DiskTemperatureGet(const char *szDevice);
