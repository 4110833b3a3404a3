#include <vlibc/err.h>
#include <vornhw/ebox_unit.h>

int VORNEBoxUnitIsSupportPowerBtnDisable(EBOX_HANDLE *unit) {
    if (!unit) {
        VLIBC_ERR_SET(ERR_BAD_PARAM);
        return -1;
    }
    if (!unit->next)
        return -1;
    return unit->next->IsPowerBtnDisabled ? 1 : 0;
}
