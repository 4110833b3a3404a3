#include <syslog.h>

#include <vlibc/err.h>
#include <vornhw/ebox_unit.h>

// A unit has no lock of its own: every chip operation takes its chip's.
int VORNEBoxUnitWait(EBOX_HANDLE * /*unit*/) {
    VLIBC_LOG_ERR("This function should not be called!!!");
    return 1;
}
