// Not available yet: functions that the driver calls before their own work
// lands. Each records ERR_NOT_SUPPORTED, says so in syslog and answers its
// failure result; the queries answer as a box without a cluster would.
// Delete a body here when the real function is built.
#include <vlibc/err.h>
#include <vornha/ccc.h>
#include <vornha/ha.h>

int CCCIsRunning() {
    VLIBC_NOT_AVAILABLE();
    return 0;
}

int CCCUpgradePrepare() {
    VLIBC_NOT_AVAILABLE();
    return -1;
}

int UPDTCCCPrepareExitCode(int) {
    VLIBC_NOT_AVAILABLE();
    return 57;
}

int HAIsRunning() {
    VLIBC_NOT_AVAILABLE();
    return 0;
}
