#include <cstdint>

#include <vlibc/err.h>
#include <vornhw/ebox_unit.h>

#include "ebox/ebox_unit_forward.h"

int VORNEBoxUnitIsPowerBtnDisabled(EBOX_HANDLE *unit) {
    using vornhw::ebox::UnitSlot;
    if (!unit) {
        VLIBC_ERR_SET(ERR_BAD_PARAM);
        return 0;
    }
    return UnitSlot<&EBOX_HANDLE::IsPowerBtnDisabled>::Forward<0>(unit);
}
