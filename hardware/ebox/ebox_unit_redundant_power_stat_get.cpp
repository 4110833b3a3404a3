#include <syslog.h>

#include <cstdint>

#include <vlibc/err.h>
#include <vornhw/ebox_unit.h>

#include "ebox/ebox_unit_forward.h"

int VORNEBoxUnitRedundantPowerStatGet(EBOX_HANDLE *unit, uint32_t *mask) {
    if (!unit || !mask) {
        VLIBC_LOG_ERR("Wrong parameter");
        return -1;
    }
    if (!unit->next)
        return -1;
    // A head without the slot has a single supply: nothing to report, the
    // mask left as it is.
    if (!unit->next->RedundantPowerStatGet)
        return 0;
    return vornhw::ebox::UnitSlot<&EBOX_HANDLE::RedundantPowerStatGet>::Forward<-1>(unit, mask);
}
