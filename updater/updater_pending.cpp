// Not available yet: the stages that the upgrade sequence calls before their
// own work lands. Each records ERR_NOT_SUPPORTED, says so in syslog and
// answers its failure result. Delete a body here when the real function is
// built.
#include <vlibc/err.h>

#include "updater_hook.h"

int UPDTExecuteHooks(int) {
    VLIBC_NOT_AVAILABLE();
    return -1;
}
