#define VORN_SOURCE_FILE "updater_hook_post_lib.cpp"
#include "updater_hook_post_lib.h"

#include <vlibc/err.h>
#include <vornha/ccc.h>

int RollbackVirtualizationPrepare() {
    if (CCCIsRunning() != 1)
        return 0;
    const int r = CCCUpgradePrepareRollback();
    if (r != 0) {
        VLIBC_LOG_ERR("Failed to rollback upgrade prepare, ret: %d", r);
        return -1;
    }
    return 0;
}
