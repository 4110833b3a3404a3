// Actions of the pre-upgrade hook table.
#pragma once

#include <cstddef>
#include <cstdio>

// Seals the PKI key vault again with the machine key when it still opens only
// with the key of older builds, then deletes the packages' private copies of
// the PKI library. 0 done or nothing to do, -1 failed.
int UpdateVornPKIVaultKey();

// Keeps the partner's disk information, which the pair software holds in
// "/tmp/ha", across the reboot. 0 always.
int CopyHARemoteDiskInfo();

// On the active node of a running, healthy pair: teach the partner's message
// handler the upgrade branches and push it there. SendHAUpgradeCheck serves
// the pair package, SendHAUpgradePre the built-in pair software (and sends
// the partner "UPDT_PRE"). 0 done or not applicable, -1 failed.
int SendHAUpgradeCheck();
int SendHAUpgradePre();

// Reads the rest of `pipe` into a new heap buffer (the caller frees it) with
// a terminating zero: its size, the text length plus one, with *out set; 0 on
// failure or bad arguments (*out must be null), *out unchanged.
size_t UPDTReadPipe(FILE *pipe, char **out);
