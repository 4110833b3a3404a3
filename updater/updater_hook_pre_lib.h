// Actions of the pre-upgrade hook table.
#pragma once

// Seals the PKI key vault again with the machine key when it still opens only
// with the key of older builds, then deletes the packages' private copies of
// the PKI library. 0 done or nothing to do, -1 failed.
int UpdateVornPKIVaultKey();
