// The pre- and post-upgrade hooks: tables of version-gated actions, each run
// in a child of its own.
#pragma once

#include <cstdint>

// One row of a hook table; a row without an action ends the table.
struct UPDT_HOOK {
    // 0: every system; V: only while the running build is at most V.
    uint32_t version;
    // 0 for success; only its low 8 bits reach the runner.
    int (*action)();
    // UPDT_HOOK_HARD stops the pre-hook table on failure; any other value is
    // soft.
    uint32_t kind;
};

inline constexpr uint32_t UPDT_HOOK_SOFT = 1;
inline constexpr uint32_t UPDT_HOOK_HARD = 2;

// The driver's tables, each ended by an empty row.
extern const UPDT_HOOK UPDTPreHooks[];
extern const UPDT_HOOK UPDTPostHooks[];

// Runs the pre-hook table (pre 1) or the post-hook table (any other value):
// 0, or for the pre-hooks the result of the first hard row that failed.
int UPDTExecuteHooks(int pre);
// UPDTExecuteHooks over the rows of `table` (pre 1: as the pre-hook table).
int UPDTExecuteHookTable(const UPDT_HOOK *table, int pre);

// Runs one row unless the running `build` is newer than its version: 0 when
// it succeeded or was skipped, else the action's exit status (1 to 255), or
// -1 for no row or when its child could not be had or did not end normally.
int UPDTRunHook(const UPDT_HOOK *hook, unsigned build);

// Runs the row's action in a child: the child's exit status (0 to 255), or
// -1 when the fork or the wait failed or the child was killed by a signal.
int UPDTForkAction(const UPDT_HOOK *hook);
