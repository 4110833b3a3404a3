/*
 * Turns the internal and eunit rows of the volume table into a sorted list, with the error code
 * telling an empty result from a failure.
 */
#include <vlibc/err.h>
#include <vlibc/fs.h>

VOL_INFO *VORNMountVolInfoEnum(int bFirstOnly, int flags) {
    int mask = VOL_LOC_INTERNAL | VOL_LOC_EUNIT;
    const VOL_TAB_FILTER filter = {VORNVolumeTableLocationFilter, &mask};
    VOL_TAB *rows = nullptr;
    if (VORNVolumeTableEnum(&rows, &filter) != 0) {
        VLIBC_LOG_ERR("Fail to enum volume table");
        VLIBC_ERR_SET(ERR_VOLUMETAB);
        return nullptr;
    }
    VOL_INFO *list = nullptr;
    int ret = VORNVolInfoListBuild(&list, rows, bFirstOnly, flags);
    // Freed before the result is checked, so both ways out release the rows.
    VORNVolumeTableFree(rows);
    if (ret != 0) {
        VLIBC_LOG_ERR("Fail to get vol info list by vol tab list");
        VLIBC_ERR_SET(ERR_VOLUME_INFO);
        return nullptr;
    }
    list = VORNVolInfoListSort(list);
    VLIBC_ERR_SET(ERR_NONE);
    return list;
}
