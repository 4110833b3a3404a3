/*
 * Builds one list of volume infos from up to two table scans, internal and eunit rows first, USB
 * and eSATA rows added after them.
 */
#include <vlibc/err.h>
#include <vlibc/fs.h>

namespace {

// Appends the USB and eSATA volumes of `mask` to *list; false on failure.
bool AppendExternal(VOL_INFO **list, int bFirstOnly, int mask) {
    const VOL_TAB_FILTER filter = {VORNVolumeTableLocationFilter, &mask};
    // Starts as null because the enumeration returns 0 without setting it when there is no table
    // file.
    VOL_TAB *rows = nullptr;
    if (VORNVolumeTableEnum(&rows, &filter) != 0) {
        VLIBC_LOG_ERR("Fail to enum volume table");
        return false;
    }
    int ret = VORNVolInfoListBuild(list, rows, bFirstOnly, 0);
    VORNVolumeTableFree(rows);
    if (ret != 0) {
        VLIBC_LOG_ERR("Fail to get vol info list by vol tab list");
        return false;
    }
    return true;
}

}  // namespace

VOL_INFO *VORNMountVolAllEnum(int bFirstOnly, int locationMask, int flags) {
    if (locationMask == 0)
        locationMask = VOL_LOC_INTERNAL;
    VOL_INFO *list = nullptr;
    if (locationMask & (VOL_LOC_INTERNAL | VOL_LOC_EUNIT))
        list = VORNMountVolInfoEnum(bFirstOnly, flags);
    const int external = locationMask & (VOL_LOC_USB | VOL_LOC_ESATA);
    // A failed external scan is logged and not returned, so the caller still gets the list from
    // the first scan.
    if (external && !AppendExternal(&list, bFirstOnly, external))
        VLIBC_LOG_ERR("Fail to enum external volume");
    return list;
}
