#include <climits>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <optional>
#include <string_view>

#include <vlibc/err.h>
#include <vlibc/file.h>
#include <vornhw/disk.h>
#include <vornhw/nvme.h>

#include "internal/vlibi_scan.h"

namespace {

constexpr char kDefaults[] = "/etc.defaults/vorninfo.conf";
constexpr char kUsbKey[] = "usbportcfg";
constexpr int kMaskBuf = 65;
constexpr int kNameBuf = 32;
constexpr int kEunitListBuf = 1024;

struct PortMasks {
    bool usbPresent = false;
    uint64_t usb = 0, esata = 0, internal = 0, cache = 0;
};

// A mask as the file writes it, hexadecimal with or without "0x"; absent
// when the key is.
std::optional<uint64_t> ReadMask(const char *key) {
    char text[kMaskBuf] = {};
    if (VLIBCFileGetKeyValue(kDefaults, key, text, sizeof text, 0) <= 0)
        return std::nullopt;
    std::string_view digits(text);
    if (digits.starts_with("0x") || digits.starts_with("0X"))
        digits.remove_prefix(2);
    return vlibi::ParseNumber<uint64_t>(digits, 16).value_or(0);
}

// Read once; while the USB mask is 0 the file may not be complete yet, so
// it is read again on every call.
PortMasks Masks() {
    static std::mutex mutex;
    static PortMasks masks;
    std::lock_guard lock(mutex);
    if (masks.usb == 0) {
        const std::optional<uint64_t> usb = ReadMask(kUsbKey);
        masks.usbPresent = usb.has_value();
        masks.usb = usb.value_or(0);
        masks.esata = ReadMask("esataportcfg").value_or(0);
        masks.internal = ReadMask("internalportcfg").value_or(0);
        masks.cache = ReadMask("cacheportcfg").value_or(0);
    }
    return masks;
}

bool Bit(uint64_t mask, int n) {
    return n >= 0 && n <= 63 && (mask >> n & 1) != 0;
}

bool ListedInEunit(const char *szName) {
    char list[kEunitListBuf];
    return EunitDiskEnum(0, list, sizeof list) == 0 && std::strstr(list, szName);
}

}  // namespace

const char *DiskDevPrefixSkip(const char *szPath) {
    if (!szPath)
        return nullptr;
    return std::strncmp(szPath, "/dev/", 5) == 0 ? szPath + 5 : szPath;
}

int DiskLetterIndexGet(const char *szDevice) {
    const char *skipped = DiskDevPrefixSkip(szDevice);
    std::string_view name(skipped ? skipped : "");
    if (name.starts_with("sd"))
        name.remove_prefix(2);
    int64_t value = -1;
    for (char c : name) {
        if (c < 'a' || c > 'z')
            break;
        value = (value + 1) * 26 + (c - 'a');
        if (value > INT_MAX)
            return -1;
    }
    return static_cast<int>(value);
}

int DiskPortTypeFromConfig(const char *szName) {
    if (!szName)
        return DISK_PORT_NONE;
    const PortMasks masks = Masks();
    if (!masks.usbPresent) {
        VLIBC_LOG_ERR("Get %s key from %s Error", kUsbKey, kDefaults);
        return DISK_PORT_NONE;
    }
    const std::string_view name(szName);
    if (name.starts_with("isd"))
        return DISK_PORT_ISD;
    if (!name.starts_with("sd")) {
        VLIBC_LOG(LOG_DEBUG, "expected sdx or /dev/sdx, not %s, not match any port type", szName);
        return DISK_PORT_NONE;
    }
    const int idx = DiskLetterIndexGet(szName);
    if (idx < 0) {
        VLIBC_LOG_ERR("error or not supported disk path %s.", szName);
        return DISK_PORT_NONE;
    }
    if (masks.esata != 0) {
        // One letter: the eSATA port itself, or the first disk of a unit
        // cabled to it; two letters: a disk of the unit on the first's port.
        if (idx <= 25 && Bit(masks.esata, idx))
            return ListedInEunit(szName) ? DISK_PORT_EUNIT : DISK_PORT_ESATA;
        if (idx > 25 && Bit(masks.esata, idx / 26 - 1))
            return DISK_PORT_EUNIT;
    }
    if (Bit(masks.internal, idx))
        return DISK_PORT_INTERNAL;
    if (Bit(masks.usb, idx))
        return DISK_PORT_USB;
    return Bit(masks.cache, idx) ? DISK_PORT_CACHE : DISK_PORT_SD;
}

int DiskPortTypeGet(const char *szDevice) {
    if (!szDevice) {
        VLIBC_LOG_ERR("device path should not be NULL");
        return DISK_PORT_NONE;
    }
    if (DiskCheckValid(szDevice) == 0) {
        VLIBC_LOG(LOG_INFO, "The device %s is blocked", szDevice);
        return DISK_PORT_BLOCKED;
    }
    if (std::strstr(szDevice, "mmcblk"))
        return DISK_PORT_MMC;
    if (std::strstr(szDevice, "nvc"))
        return DISK_PORT_CACHE;
    if (std::strstr(szDevice, "sysd"))
        return DISK_PORT_SYSTEM;
    if (VORNNVMeSupportCheck(szDevice)) {
        switch (VORNNVMeDevPortGet(szDevice)) {
            case 2:
                return DISK_PORT_INTERNAL;
            case 3:
                return DISK_PORT_CACHE;
            case 1:
                return DISK_PORT_BLOCKED;
        }
        return DISK_PORT_NONE;
    }
    char disk[kNameBuf];
    if (DiskPartitionNumRemove(szDevice, disk, sizeof disk) != 0)
        return DISK_PORT_NONE;
    const char *name = disk;
    if (const char *dev = std::strstr(disk, "/dev"))
        name = dev[4] ? dev + 5 : dev + 4;
    if (std::strncmp(name, "vornboot", 8) == 0)
        return DISK_PORT_BOOT;
    return DiskPortTypeFromConfig(name);
}
