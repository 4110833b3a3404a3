#include <cstdint>

#include <vornhw/ebox.h>
#include <vornhw/ebox_unit.h>

int VORNEBoxUnitLedDiskStatusControl(EBOX_HANDLE *unit, int mode, uint32_t disk) {
    if (!unit)
        return 0;
    for (EBOX_HANDLE *chip = unit->next; chip; chip = chip->next) {
        // The model table's count, whether or not the chip's slot is filled.
        const int count = VORNEBoxMaxDiskGet(chip);
        // A chip that cannot count (error handling, a model outside the
        // table) would take every index left: no later disk can be found.
        if (count < 0)
            return 0;
        const auto disks = static_cast<uint32_t>(count);
        if (disk < disks)
            return chip->LedDiskStatusControl ? chip->LedDiskStatusControl(chip, mode, disk) : 0;
        disk -= disks;
    }
    return 0;
}

int VORNEBoxUnitLedDiskStatusAllControl(EBOX_HANDLE *unit, int mode) {
    if (!unit)
        return 0;
    int result = 0;
    for (EBOX_HANDLE *chip = unit->next; chip; chip = chip->next) {
        if (chip->LedDiskStatusAllControl)
            result = chip->LedDiskStatusAllControl(chip, mode);
    }
    return result;
}

int VORNEBoxUnitErrorProcessGet(EBOX_HANDLE *unit, uint32_t *inErrorHandling) {
    if (!unit || !inErrorHandling)
        return 1;
    for (EBOX_HANDLE *chip = unit->next; chip; chip = chip->next) {
        if (!chip->ErrorProcessGet)
            continue;
        uint32_t chipInErrorHandling = 0;
        if (!chip->ErrorProcessGet(chip, &chipInErrorHandling))
            return 0;
        if (chipInErrorHandling) {
            *inErrorHandling = 1;
            return 1;
        }
    }
    *inErrorHandling = 0;
    return 1;
}
