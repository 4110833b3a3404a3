// A disk's temperature sources besides the attribute cache: the SCT status
// log read through the SCSI tools, SCT support, and the status-debug file
// through which a developer overrides a disk's health values for testing.
#pragma once

#include <cstdint>
#include <cstdio>

inline constexpr char SZF_DISK_STATUS_DEBUG[] = "/tmp/.disk_status_debug";
inline constexpr char SZ_SG_RAW_TOOL[] = "/usr/vorn/bin/sg_raw";
inline constexpr char SZ_SG_SAT_IDENTIFY_TOOL[] = "/usr/vorn/bin/sg_sat_identify";

// Values of DiskStatusDebugSmartTestGet.
inline constexpr int DISK_DEBUG_TEST_COMPLETED = 1;
inline constexpr int DISK_DEBUG_TEST_ABORTED = 2;
inline constexpr int DISK_DEBUG_TEST_INTERRUPTED = 3;
inline constexpr int DISK_DEBUG_TEST_DAMAGE = 4;
inline constexpr int DISK_DEBUG_TEST_NONE = 6;

// One "#a, b, c, d" record of a "smart_info" value (64 bytes, zeroed); each
// field holds at most 31 characters.
struct DISK_STATUS_DEBUG_SMART_INFO {
    char *unused0;
    char *fieldA;
    char *fieldB;
    char *fieldC;
    char *unused4;
    char *fieldD;
    uint64_t unusedSlot;
    DISK_STATUS_DEBUG_SMART_INFO *next;
};
static_assert(sizeof(DISK_STATUS_DEBUG_SMART_INFO) == 64);

// The SCT status temperature (0-100) of the disk, or -1.
int DiskSctTemperatureGet(const char *szDevice);
// The cached "sct_cmd_support" number, 0 when absent.
int DiskSctCmdSupportGet(const char *szDevice);
// 1 when the drive reports SCT command transport, 0 when not or unknown.
int DiskSctCmdSupportDetect(const char *szDevice);
// 1 when the disk action description turns SCT off for the disk.
int DiskSctCmdActionDisabled(const char *szDevice);
// 1 for a SATA disk, else 0.
int DiskIsSataDisk(const char *szDevice);

// The value of `szKey` in the disk's section of the status-debug file: 1
// found (copied into szBuf), 0 not found or feature off, -1 error.
int DiskStatusDebugGet(const char *szDevice, const char *szKey, char *szBuf, int cbBuf);
// The "smart_info" records into *ppList (null for an empty value): 1 / 0 / -1.
int DiskStatusDebugSmartInfoGet(const char *szDevice, DISK_STATUS_DEBUG_SMART_INFO **ppList);
void DiskStatusDebugSmartInfoFree(DISK_STATUS_DEBUG_SMART_INFO *pList);
// Typed readers: 1 found, 0 not found, -1 error.
int DiskStatusDebugSmartTestGet(const char *szDevice, int *pResult);
int DiskStatusDebugAdvCodeGet(const char *szDevice, char *szBuf, int cbBuf);
int DiskStatusDebugUncGet(const char *szDevice, int *pValue);
int DiskStatusDebugLifeGet(const char *szDevice, int *pValue);
int DiskStatusDebugTempGet(const char *szDevice, int *pValue);
int DiskStatusDebugCritGet(const char *szDevice, int *pValue);  // hexadecimal
int DiskStatusDebugPercUsedGet(const char *szDevice, int *pValue);

// --- internal ----------------------------------------------------------------
// The parsers of the tools' output and of a "smart_info" value, open for
// the fuzz targets.
// Byte 200 of an sg_raw dump of the SCT status log, or -1 without it.
int DiskSctStatusDumpParse(FILE *fp);
// Bit 0 of IDENTIFY word 206 in an sg_sat_identify dump; 0 without it.
int DiskSctIdentifyDumpParse(FILE *fp);
// The records of a "smart_info" value: 0 with *ppList set, -1 (out of memory).
int DiskStatusDebugSmartInfoParse(const char *szValue, DISK_STATUS_DEBUG_SMART_INFO **ppList);
