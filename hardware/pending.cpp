// Not available yet: functions that the driver calls before their own work
// lands. Each records ERR_NOT_SUPPORTED, says so in syslog and answers its
// failure result; the queries answer as a box without that hardware would.
// Delete a body here when the real function is built.
#include <vlibc/err.h>
#include <vornhw/board.h>
#include <vornhw/boot.h>

int VORNBootDeviceExist() {
    VLIBC_NOT_AVAILABLE();
    return 0;
}

int VORNBootPartitionMount() {
    VLIBC_NOT_AVAILABLE();
    return -1;
}

int VORNBootPartitionUmount() {
    VLIBC_NOT_AVAILABLE();
    return 0;
}

int DiskSysDevicePathGet(char *, int) {
    VLIBC_NOT_AVAILABLE();
    return -1;
}
