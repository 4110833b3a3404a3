#include <cstdint>

#include <vlibc/err.h>
#include <vornhw/ebox_unit.h>

#include "ebox/ebox_unit_forward.h"

int VORNEBoxUnitPsuBuzzerMute(EBOX_HANDLE *unit) {
    using vornhw::ebox::UnitSlot;
    if (!unit) {
        VLIBC_LOG_ERR("Wrong parameter");
        return -1;
    }
    return UnitSlot<&EBOX_HANDLE::PsuBuzzerMute>::Forward<-1>(unit);
}
