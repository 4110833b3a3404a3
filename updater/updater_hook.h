// The pre- and post-upgrade hooks.
#pragma once

// Runs the pre-hook table (pre 1) or the post-hook table (any other value):
// 0, or for the pre-hooks the result of the first hard row that failed.
int UPDTExecuteHooks(int pre);
