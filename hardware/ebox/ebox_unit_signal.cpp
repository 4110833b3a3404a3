#include <syslog.h>

#include <vlibc/err.h>
#include <vornhw/ebox_unit.h>

int VORNEBoxUnitSignal(EBOX_HANDLE * /*unit*/) {
    VLIBC_LOG_ERR("This function should not be called!!!.");
    return 1;
}
