#include <cstdio>
#include <cstring>

#include <vlibc/err.h>
#include <vlibc/file.h>
#include <vornhw/nvme.h>
#include <vornhw/pci.h>

#include "nvme_identify.h"

using namespace vornhw::nvme;

namespace {

constexpr char kPciVendorNames[] = "/usr/vorn/etc.defaults/pci_vendor_ids.conf";
// The controller vendor of the maker's own drives.
constexpr unsigned kMakerDriveVendor = 0x1987;

}  // namespace

int VORNNVMeDiskVendorGet(const char *szDevice, char *szBuf, int cbBuf) {
    if (!szDevice || !szBuf || cbBuf <= 0) {
        VLIBC_LOG_ERR("Incorrect parameter");
        return -1;
    }
    IdentifyPage page{};
    if (!IdentifyController(szDevice, page, VORN_SOURCE_FILE, __LINE__))
        return -1;
    const unsigned vendor = Le16(page, kVendorId);
    if (vendor == kMakerDriveVendor &&
        Le16(page, kSubsystemVendorId) == VORN_PCI_SUBSYSTEM_VENDOR_ID) {
        CopyOut("Vornatic", szBuf, cbBuf);
        return 0;
    }
    char key[32];
    std::snprintf(key, sizeof key, "%#x", vendor);
    if (VLIBCFileGetKeyValue(kPciVendorNames, key, szBuf, cbBuf, 0) <= 0) {
        std::memset(szBuf, 0, static_cast<size_t>(cbBuf));
        VLIBC_LOG_ERR("Fail to get vendor name of %s", key);
        return -1;
    }
    return 0;
}
