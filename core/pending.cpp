// Not available yet: functions that the driver calls before their own work
// lands. Each records ERR_NOT_SUPPORTED, says so in syslog and answers its
// failure result. Delete a body here when the real function is built.
#include <vlibc/err.h>
#include <vlibc/servicecfg.h>

int VORNServiceEnum(SZ_LIST **) {
    VLIBC_NOT_AVAILABLE();
    return -1;
}

int VORNServiceIsPackage(const char *) {
    VLIBC_NOT_AVAILABLE();
    return 0;
}

int VORNServiceCfgConfigInfoGet(const char *, int, SZ_LIST **) {
    VLIBC_NOT_AVAILABLE();
    return -1;
}

int VORNServiceCfgConfigInfoSet(const char *, int, SZ_LIST *) {
    VLIBC_NOT_AVAILABLE();
    return -1;
}
