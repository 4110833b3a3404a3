#include <vlibc/err.h>
#include <vlibc/proc.h>
#include <vornhw/board.h>

int VORNSysStatusDump() {
    static constexpr const char *kTool = "/usr/vorn/sbin/vorn_system_dump";
    // The tool's own exit code does not matter; only a run that failed does.
    int rc = VLIBCExecl(kTool, PROC_FORK_STD, "DState", nullptr);
    if (rc < 0) {
        VLIBC_LOG_ERR("VLIBCExecl(%s) failed", kTool);
        return rc;
    }
    return 0;
}
