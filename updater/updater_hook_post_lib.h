// Actions of the post-upgrade hook table.
#pragma once

// Rolls back the virtual-machine cluster's upgrade preparation when the
// cluster runs: 0, or -1 when the rollback could not be run.
int RollbackVirtualizationPrepare();
