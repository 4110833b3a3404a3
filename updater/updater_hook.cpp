#define VORN_SOURCE_FILE "updater_hook.cpp"
#include "updater_hook.h"

#include <unistd.h>

#include <vlibc/err.h>
#include <vlibc/file.h>
#include <vlibc/proc.h>

#include "internal/vlibi_proc.h"
#include "internal/vlibi_scan.h"
#include "updater_hook_post_lib.h"
#include "updater_hook_pre_lib.h"

namespace {

constexpr const char *kVersionFile = "/etc.defaults/VERSION";

// The running build; 0 (every gated row runs) when it cannot be read.
unsigned RunningBuild() {
    char value[16] = {};
    if (VLIBCFileGetKeyValue(kVersionFile, "buildnumber", value, sizeof(value), 0) < 0) {
        VLIBC_LOG_ERR("Failed to get buildnum from %s", kVersionFile);
        value[0] = '\0';
    }
    if (value[0] == '\0')
        return 0;
    return vlibi::ParseNumber<unsigned>(value, 10).value_or(0);
}

}  // namespace

const UPDT_HOOK UPDTPreHooks[] = {
    {0, AnalyzeVirtualization, UPDT_HOOK_HARD},
    {0, SendHAUpgradePre, UPDT_HOOK_HARD},
    {0, SendHAUpgradeCheck, UPDT_HOOK_HARD},
    {0, CopyHARemoteDiskInfo, UPDT_HOOK_HARD},
    {23722, UpdateVornPKIVaultKey, UPDT_HOOK_SOFT},
    {25000, SyncKPTISetting, UPDT_HOOK_HARD},
    {0, nullptr, 0},
};

const UPDT_HOOK UPDTPostHooks[] = {
    {0, RollbackVirtualizationPrepare, UPDT_HOOK_HARD},
    {0, nullptr, 0},
};

int UPDTExecuteHooks(int pre) {
    return UPDTExecuteHookTable(pre == 1 ? UPDTPreHooks : UPDTPostHooks, pre);
}

int UPDTExecuteHookTable(const UPDT_HOOK *table, int pre) {
    const unsigned build = RunningBuild();
    for (const UPDT_HOOK *row = table; row->action; ++row) {
        const int r = UPDTRunHook(row, build);
        if (r == 0)
            continue;
        if (pre != 1) {
            VLIBC_LOG_ERR("post-hook of version %d failed, err=%d", static_cast<int>(row->version),
                          r);
        } else if (row->kind == UPDT_HOOK_HARD) {
            VLIBC_LOG_ERR("upgrade flow is interruptted by hard type pre-hook, err=%d", r);
            return r;
        }
    }
    return 0;
}

int UPDTRunHook(const UPDT_HOOK *hook, unsigned build) {
    if (!hook) {
        VLIBC_LOG_ERR("bad parameter");
        return -1;
    }
    if (hook->version != 0) {
        if (hook->version < build)
            return 0;
        VLIBC_LOG_ERR("execute hook action for version: %d", static_cast<int>(hook->version));
    }
    const int r = UPDTForkAction(hook);
    if (r != 0) {
        VLIBC_LOG_ERR("failed to execute action: %d", static_cast<int>(hook->version));
        return r;
    }
    return 0;
}

int UPDTForkAction(const UPDT_HOOK *hook) {
    // An action that crashes must not pass for one that succeeded.
    vlibi::WaitableChildren waitable;
    const pid_t pid = VLIBCProcFork();
    if (pid < 0) {
        VLIBC_LOG_ERR("fork failed");
        return -1;
    }
    if (pid == 0)
        ::_exit(hook->action());
    const vlibi::ChildEnd end = vlibi::WaitForChild(pid);
    if (end.Waited() && end.Signaled()) {
        VLIBC_LOG_ERR("action killed by signal %d", end.Signal());
        return -1;
    }
    if (!end.Waited() || !end.Exited())
        return -1;
    return end.ExitCode();
}
