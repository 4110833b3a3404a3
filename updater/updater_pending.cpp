// Not available yet: the stages that the upgrade sequence calls before their
// own work lands. Each records ERR_NOT_SUPPORTED, says so in syslog and
// answers its failure result. Delete a body here when the real function is
// built.
#include <vlibc/err.h>

#include "updater_boot.h"
#include "updater_factory.h"
#include "updater_hook.h"
#include "updater_precheck.h"
#include "updater_stage.h"

int VORNBootRestorePatch(UPDT_BOOT_FILE[], int) {
    VLIBC_NOT_AVAILABLE();
    return -1;
}

int UPDTRemoveBootFile(const char *) {
    VLIBC_NOT_AVAILABLE();
    return -1;
}

int UPDTBootDeviceUpdate(UPDT_BOOT_FILE[], int, int, int *pRollback) {
    VLIBC_NOT_AVAILABLE();
    if (pRollback)
        *pRollback = 0;
    return -1;
}

int UPDTEmmcUpdate(UPDT_BOOT_FILE[], int, int) {
    VLIBC_NOT_AVAILABLE();
    return -1;
}

int UPDTUpgradeFactory(int *abort) {
    VLIBC_NOT_AVAILABLE();
    if (abort)
        *abort = 0;
    return 21;
}

int UPDTUpgradeFactorySpecial() {
    VLIBC_NOT_AVAILABLE();
    return -1;
}

int UPDTUpgradeBios() {
    VLIBC_NOT_AVAILABLE();
    return -1;
}

int UPDTExecuteHooks(int) {
    VLIBC_NOT_AVAILABLE();
    return -1;
}

int UPDTPrecheck() {
    VLIBC_NOT_AVAILABLE();
    return 62;
}
