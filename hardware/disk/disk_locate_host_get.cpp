#include <cstdio>

#include <vlibc/err.h>
#include <vlibc/file.h>
#include <vornhw/disk.h>
#include <vornhw/disk_info.h>
#include <vornhw/ebox.h>

namespace {

constexpr char kDefaults[] = "/etc.defaults/vorninfo.conf";

}  // namespace

int DiskLocateHostGet(const char *szDevice, char *szBuf, int cbBuf, int withLocal) {
    DISK_PATH_INFO info{};
    if (!szBuf || cbBuf <= 0 || DiskPathParse(szDevice, &info) != 0) {
        VLIBC_LOG_ERR("Failed to parse disk path");
        return -1;
    }
    if (info.container == DISK_CONTAINER_EUNIT) {
        if (VORNEBoxDiskUnitNameGet(szDevice, szBuf, cbBuf) < 0) {
            std::snprintf(szBuf, static_cast<size_t>(cbBuf), "%s-%d", "Enclosure", info.subIndex);
            VLIBC_LOG_ERR("Failed to get ebox name of disk: %s", szDevice);
        }
        return 0;
    }
    if (!withLocal)
        return 0;
    if (VLIBCFileGetKeyValue(kDefaults, "upnpmodelname", szBuf, cbBuf, 0) <= 0) {
        VLIBC_LOG_ERR("Failed to get value of %s in %s", "upnpmodelname", kDefaults);
        return -1;
    }
    return 0;
}
