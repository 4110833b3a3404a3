#include <strings.h>

#include <array>
#include <cstring>
#include <initializer_list>

#include <vlibc/conf.h>
#include <vlibc/file.h>

#include "internal/vlibi_conf.h"

namespace {

enum class Compare { kIgnoreCase, kExact };

// 1 when `key` of the defaults file is one of `accepted`. The value is read
// into `Size` bytes: a longer value fails the read and answers 0.
template <size_t Size>
int DefValueIn(const char *key, Compare compare, std::initializer_list<const char *> accepted) {
    std::array<char, Size> value{};
    if (VLIBCFileGetKeyValue(vlibi::kConfDefaults, key, value.data(), Size, 0) <= 0)
        return 0;
    for (const char *want : accepted) {
        int diff = compare == Compare::kExact ? std::strcmp(value.data(), want)
                                              : ::strcasecmp(value.data(), want);
        if (diff == 0)
            return 1;
    }
    return 0;
}

int DefYes(const char *key) {
    return DefValueIn<5>(key, Compare::kIgnoreCase, {"yes"});
}

// A plain flag, read once per process.
template <const char *Key>
int DefYesOnce() {
    static vlibi::ProcessFlag flag;
    return flag.Get([] { return DefYes(Key); });
}

constexpr char kUsbunit[] = "usbunit";
constexpr char kSupportRaid[] = "supportraid";
constexpr char kBlockM2Sata[] = "blockm2sata";
constexpr char kRootOnIsolatedDisk[] = "root_on_isolated_disk";
constexpr char kDiskCompatibility[] = "support_disk_compatibility";
constexpr char kDiskStatusDebug[] = "support_disk_status_debug";
constexpr char kMultipath[] = "support_multipath";
constexpr char kNVMe[] = "supportnvme";
constexpr char kSAS[] = "supportsas";
constexpr char kVornDriveAbility[] = "support_vorndrive_ability";

}  // namespace

int VLIBCConfDefKeyIsYes(const char *key) {
    return key ? DefYes(key) : 0;
}

int VLIBCConfIsUsbunit() {
    return DefYesOnce<kUsbunit>();
}

int VLIBCConfSupportRaid() {
    return DefYesOnce<kSupportRaid>();
}

int VLIBCConfIsBlockM2Sata() {
    return DefYesOnce<kBlockM2Sata>();
}

int VLIBCConfIsRootOnIsolatedDisk() {
    return DefYesOnce<kRootOnIsolatedDisk>();
}

int VLIBCConfSupportDiskCompatibility() {
    return DefYesOnce<kDiskCompatibility>();
}

int VLIBCConfSupportDiskStatusDebug() {
    return DefYesOnce<kDiskStatusDebug>();
}

int VLIBCConfSupportMultipath() {
    return DefYesOnce<kMultipath>();
}

int VLIBCConfSupportNVMe() {
    return DefYesOnce<kNVMe>();
}

int VLIBCConfSupportSAS() {
    return DefYesOnce<kSAS>();
}

int VLIBCConfSupportVornDriveAbility() {
    return DefYesOnce<kVornDriveAbility>();
}

int VLIBCConfIsAliZem() {
    static vlibi::ProcessFlag flag;
    return flag.Get([] { return DefValueIn<16>("ali_zem", Compare::kExact, {"yes"}); });
}

int VLIBCConfSupportUart2() {
    static vlibi::ProcessFlag flag;
    return flag.Get([] { return DefValueIn<512>("supportuart2", Compare::kExact, {"yes"}); });
}

int VLIBCConfIsVirtualPlatform() {
    static vlibi::ProcessFlag flag;
    return flag.Get([] {
        return DefValueIn<16>("vornbios", Compare::kExact, {"vgx64", "nextvgx64", "vgcloud"});
    });
}
