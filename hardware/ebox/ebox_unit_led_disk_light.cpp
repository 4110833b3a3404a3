#include <vlibc/err.h>
#include <vornhw/ebox_unit.h>

int VORNEBoxUnitLedDiskLight(EBOX_HANDLE *unit, int on) {
    if (!unit) {
        VLIBC_ERR_SET(ERR_BAD_PARAM);
        return 0;
    }
    for (EBOX_HANDLE *chip = unit->next; chip; chip = chip->next) {
        if (chip->LedDiskLight && chip->LedDiskLight(chip, on) == 0)
            return 0;
    }
    return 1;
}
