// Not available yet: functions that other modules call before their own work
// lands. Each records ERR_NOT_SUPPORTED, says so in syslog and answers its
// failure result. Delete a body here when the real function is built.
#include <vlibc/err.h>
#include <vornhw/disk_cache.h>

// No temperature: the records carry -1 until the temperature reader lands.
int DiskTemperatureGet(const char *) {
    VLIBC_NOT_AVAILABLE();
    return -1;
}
