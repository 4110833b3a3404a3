#include <cstdint>
#include <cstring>

#include <vlibc/err.h>
#include <vlibc/file.h>
#include <vornhw/ebox.h>

#include "ebox/ebox_internal.h"

namespace {

using vornhw::ebox::kDeviceListKey;
using vornhw::ebox::kKeyBuf;
using vornhw::ebox::kListBuf;

// A key of the handle's info file into buf, when cb reaches `minimum`.
int HandleKeyGet(EBOX_HANDLE *handle, const char *key, char *buf, int cb, int minimum) {
    if (!handle || !buf || cb < minimum)
        return 0;
    return VORNEBoxInfoKeyGet(key, handle->infoPath, buf, cb);
}

}  // namespace

int VORNEBoxInfoKeyGet(const char *key, const char *infoPath, char *buf, int cb) {
    if (!key || !infoPath || !buf || cb <= 0)
        return 0;
    return VLIBCFileGetKeyValue(infoPath, key, buf, cb, 0) > 0 ? 1 : 0;
}

int VORNEBoxIs3xxx(const char *deviceId) {
    return deviceId && (std::strstr(deviceId, "3726") || std::strstr(deviceId, "3826")) ? 1 : 0;
}

int VORNEBoxIs9705(const char *deviceId) {
    return deviceId && std::strstr(deviceId, "9705") ? 1 : 0;
}

int VORNEBoxHostIsEunit(const char *hostDir) {
    if (!hostDir || VORNEBoxIsSupported() != 1)
        return 0;
    char infoPath[EBOX_PATH_MAX];
    vornhw::ebox::JoinPath(infoPath, hostDir, vornhw::ebox::kInfoFile);
    char list[kListBuf] = {};
    // An empty value reads as absent: either way not an expansion-unit chip.
    return VLIBCFileGetKeyValue(infoPath, kDeviceListKey, list, sizeof list, 0) > 0 ? 1 : 0;
}

int VORNEBoxHostInfoDeviceUniqueGet(EBOX_HANDLE *handle, char *buf, int cb) {
    if (!handle || !buf || cb < kKeyBuf)
        return 0;
    if (VORNEBoxInfoKeyGet("Unique", handle->infoPath, buf, cb))
        return 1;
    VLIBC_LOG_ERR("Failed to get Unique of host %u", handle->unitNumber);
    return 0;
}

int VORNEBoxHostInfoDeviceEmidGet(EBOX_HANDLE *handle, char *buf, int cb) {
    if (!handle || !buf || cb < kKeyBuf)
        return 0;
    if (VORNEBoxInfoKeyGet("EMID", handle->infoPath, buf, cb))
        return 1;
    VLIBC_LOG_ERR("Failed to get EMID of host %u", handle->unitNumber);
    return 0;
}

int VORNEBoxPortNoGet(EBOX_HANDLE *handle, char *buf, int cb) {
    return HandleKeyGet(handle, "port_no", buf, cb, kKeyBuf);
}

int VORNEBoxSataHostGet(EBOX_HANDLE *handle, char *buf, int cb) {
    return HandleKeyGet(handle, "sata_host", buf, cb, kKeyBuf);
}

int VORNEBoxChipDeviceListGet(EBOX_HANDLE *handle, char *buf, int cb) {
    return HandleKeyGet(handle, kDeviceListKey, buf, cb, kListBuf);
}

int VORNEBoxVendorIdGet(EBOX_HANDLE *handle, char *buf, int cb) {
    return HandleKeyGet(handle, "vendorid", buf, cb, 1);
}

int VORNEBoxDeviceIdGet(EBOX_HANDLE *handle, char *buf, int cb) {
    return HandleKeyGet(handle, "deviceid", buf, cb, kKeyBuf);
}

int VORNEBoxDiskPathGet(EBOX_HANDLE *handle, char *buf, int cb) {
    return VORNEBoxChipDeviceListGet(handle, buf, cb);
}

int VORNEBoxDeviceListGet(EBOX_HANDLE *handle) {
    if (!handle)
        return 0;
    char list[kListBuf] = {};
    // Absent (or empty, which the reader treats alike) means no disks.
    return VLIBCFileGetKeyValue(handle->infoPath, kDeviceListKey, list, sizeof list, 0) > 0 ? 1 : 0;
}

namespace vornhw::ebox {

bool IsHeadChip(EBOX_HANDLE *handle) {
    char emid[kKeyBuf] = {};
    return VORNEBoxHostInfoDeviceEmidGet(handle, emid, sizeof emid) && std::strcmp(emid, "0") == 0;
}

}  // namespace vornhw::ebox
