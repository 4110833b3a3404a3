// Not available yet: functions that the driver calls before their own work
// lands. Each records ERR_NOT_SUPPORTED, says so in syslog and answers its
// failure result; the queries answer as a box without a cluster would.
// Delete a body here when the real function is built.
#include <vlibc/err.h>
#include <vornha/ha.h>

int HAIsRunning() {
    VLIBC_NOT_AVAILABLE();
    return 0;
}
