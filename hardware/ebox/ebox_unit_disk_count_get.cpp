#include <syslog.h>

#include <vlibc/err.h>
#include <vornhw/ebox_unit.h>

int VORNEBoxUnitMaxDiskGet(EBOX_HANDLE *unit) {
    if (!unit)
        return -1;
    int sum = 0;
    for (EBOX_HANDLE *chip = unit->next; chip; chip = chip->next) {
        if (!chip->MaxDiskGet)
            continue;
        const int count = chip->MaxDiskGet(chip);
        if (count < 0) {
            VLIBC_LOG_ERR("failed to get disk number of host %u", chip->unitNumber);
            return -1;
        }
        sum += count;
    }
    return sum;
}
