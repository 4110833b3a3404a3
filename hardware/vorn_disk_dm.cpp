/*
 * Tells whether a block device belongs to device-mapper and lists the disks beneath it. The test
 * compares the major number in the device's sysfs "dev" file with the one "/proc/devices" gives,
 * which stays in process-wide globals after the first successful open. The multipath functions go
 * through the slave listing when the configuration supports multipath and otherwise answer with
 * the device's own name. A list passes to the caller, who then owns it, only on success; on
 * failure the output pointer is left alone.
 */
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include <vlibc/conf.h>
#include <vlibc/err.h>
#include <vlibc/file.h>
#include <vlibc/list.h>
#include <vlibc/proc.h>
#include <vlibc/wait.h>
#include <vornhw/disk.h>

#include "internal/vlibi_file.h"
#include "internal/vlibi_list.h"
#include "internal/vlibi_scan.h"

namespace {

constexpr char kProcDevices[] = "/proc/devices";
// With a one-second wait between looks, 22 looks mean at most 21 waits, so a caller can block for
// about 21 seconds.
constexpr int kSlaveLooks = 22;
constexpr uint64_t kSlaveWaitUsec = 1000000;

// The kernel's device-mapper major, once "/proc/devices" has been read.
int g_dmMajor = -1;
// Set as soon as the file opens, so a kernel without a device-mapper line leaves g_dmMajor at -1
// and later calls do not read the file again.
bool g_dmMajorRead = false;

std::string_view SkipBlanks(std::string_view text) {
    while (!text.empty() && std::strchr(" \t\n\v\f\r", text.front()))
        text.remove_prefix(1);
    return text;
}

// "/proc/devices" is read once a process opens it; a file that cannot be
// opened is tried again by the next call.
void DmMajorLoad() {
    if (g_dmMajorRead)
        return;
    vlibi::UniqueFile fp(std::fopen(kProcDevices, "re"));
    if (!fp) {
        VLIBC_LOG_ERR("fopen %s failed", kProcDevices);
        return;
    }
    g_dmMajorRead = true;
    char line[64];
    while (VLIBCProcFgets(line, sizeof line, fp.get())) {
        std::string_view text(line);
        int major = 0;
        // Headings such as "Block devices:" hold no leading number and are passed over here. After
        // a number, text stands just behind it.
        if (vlibi::ScanInt(text, major) != vlibi::ScanResult::kOk)
            continue;
        text = SkipBlanks(text);
        // When no blank follows the word, find_first_of returns npos, the 255 takes over, and
        // substr stops at the end of the line.
        const std::string_view word =
            text.substr(0, std::min<size_t>(255, text.find_first_of(" \t\n\v\f\r")));
        if (word == "device-mapper") {
            g_dmMajor = major;
            return;
        }
    }
}

// "major:minor" as the kernel writes it into a block device's "dev".
bool ParseDevNumbers(std::string_view text, int &major, int &minor) {
    // For "253:0" the first scan stops at the colon and the second reads 0. What follows the minor
    // is not looked at.
    if (vlibi::ScanInt(text, major) != vlibi::ScanResult::kOk || !text.starts_with(':'))
        return false;
    text.remove_prefix(1);
    return vlibi::ScanInt(text, minor) == vlibi::ScanResult::kOk;
}

}  // namespace

int DiskIsDeviceMapper(const char *szDevice) {
    VLIBC_CHECK_ARG(((void *)0) != szDevice, 0);
    // DevNameGet wants room for the whole path, so one of 32 characters or more ends as "not
    // device-mapper".
    char name[32];
    if (DevNameGet(szDevice, name, sizeof name) != 0) {
        VLIBC_LOG_ERR("Failed to get device name of %s", szDevice);
        return 0;
    }
    const std::string path = std::string("/sys/block/") + name + "/dev";
    if (VLIBCFileIsRegular(path.c_str()) != 1)
        return 0;
    vlibi::UniqueFile fp(std::fopen(path.c_str(), "re"));
    if (!fp) {
        VLIBC_LOG_ERR("fopen %s failed", path.c_str());
        return 0;
    }
    char line[32] = {};
    if (!VLIBCProcFgets(line, sizeof line, fp.get())) {
        VLIBC_LOG_ERR("Failed to read from %s", path.c_str());
        return 0;
    }
    int major = 0, minor = 0;
    if (!ParseDevNumbers(line, major, minor)) {
        // Cut at the line feed so that the logged text stays on one line.
        line[std::strcspn(line, "\n")] = '\0';
        VLIBC_LOG_ERR("content is not major:minor : %s", line);
        return 0;
    }
    DmMajorLoad();
    // While the major is unknown (-1) the answer is 0, whatever the sysfs file said.
    return g_dmMajor >= 0 && major == g_dmMajor ? 1 : 0;
}

int DiskDmSlavesGet(const char *szDevice, SZ_LIST **ppslDiskList) {
    VLIBC_CHECK_ARG((((void *)0) != szDevice), -1);
    VLIBC_CHECK_ARG((NULL != ppslDiskList), -1);
    vlibi::UniqueList list(1024);
    if (!list) {
        VLIBC_LOG_ERR("Failed to alloc disk list");
        return -1;
    }
    char name[4096];
    if (DevNameGet(szDevice, name, sizeof name) != 0) {
        VLIBC_LOG_ERR("Can't get the device name %s", szDevice);
        return -1;
    }
    // A plain disk is its own single member, so callers get a list of one name and need not tell
    // the two kinds apart.
    if (!DiskIsDeviceMapper(name)) {
        if (VLIBCSzListPush(list.Address(), name) < 0)
            return -1;
        *ppslDiskList = list.Release();
        return 0;
    }

    // The members show up in "slaves/" a while after the device itself.
    const std::string slaves = std::string("/sys/block/") + name + "/slaves/";
    for (int look = 1; look <= kSlaveLooks; ++look) {
        if (VLIBCFileCheckDir(slaves.c_str()) != 1) {
            VLIBC_LOG_ERR("slave path is not existed: %s", slaves.c_str());
            return -1;
        }
        // Only what the directory holds now counts: a member that went away
        // while waiting is no member.
        VLIBCSzListClear(list.Get());
        const int count = VLIBCFileEnumDir(slaves.c_str(), nullptr, list.Address(), 0);
        // One or two members end the wait at once. Other results, such as 0 while the directory is
        // still empty, lead to another look and, after the last one, to failure.
        if (count == 1 || count == 2) {
            *ppslDiskList = list.Release();
            return 0;
        }
        if (look < kSlaveLooks)
            VLIBCWaitMicroseconds(kSlaveWaitUsec);
    }
    VLIBC_LOG_ERR("Failed to opendir %s", slaves.c_str());
    return -1;
}

int DiskListFromMultipath(const char *szDevice, SZ_LIST **ppslDiskList) {
    VLIBC_CHECK_ARG((((void *)0) != szDevice), -1);
    VLIBC_CHECK_ARG((NULL != ppslDiskList), -1);
    if (VLIBCConfSupportMultipath())
        return DiskDmSlavesGet(szDevice, ppslDiskList) == 0 ? 0 : -1;

    char name[4096];
    if (DevNameGet(szDevice, name, sizeof name) != 0) {
        VLIBC_LOG_ERR("Can't get the device name %s", szDevice);
        return -1;
    }
    vlibi::UniqueList list(1024);
    if (!list) {
        VLIBC_LOG_ERR("Failed to alloc disk list");
        VLIBC_ERR_SET(ERR_OUT_OF_MEMORY);
        return -1;
    }
    if (VLIBCSzListPush(list.Address(), name) < 0)
        return -1;
    *ppslDiskList = list.Release();
    return 0;
}

int DiskNameFromMultipath(const char *szDevice, char *szDiskName, int cbDiskName) {
    VLIBC_CHECK_ARG((((void *)0) != szDevice), -1);
    VLIBC_CHECK_ARG((((void *)0) != szDiskName), -1);
    VLIBC_CHECK_ARG((0 < cbDiskName), -1);
    if (!VLIBCConfSupportMultipath()) {
        if (DevNameGet(szDevice, szDiskName, cbDiskName) != 0) {
            VLIBC_LOG_ERR("Can't get the device name %s", szDevice);
            return -1;
        }
        return 0;
    }
    SZ_LIST *members = nullptr;
    if (DiskDmSlavesGet(szDevice, &members) != 0) {
        VLIBC_LOG_ERR("Failed to disk list from multipath device %s", szDevice);
        return -1;
    }
    const char *first = VLIBCSzListGet(members, 0);
    // The name is copied out before the list is freed, since first may point into it. A name
    // longer than the buffer is cut to fit here, whereas the branch without multipath refuses a
    // buffer shorter than the path.
    std::snprintf(szDiskName, static_cast<size_t>(cbDiskName), "%s", first ? first : "");
    VLIBCSzListFree(members);
    return 0;
}
