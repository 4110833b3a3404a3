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

// Prepares the virtual-machine cluster for the upgrade (not on the passive
// node of a pair): 0, or the upgrade's exit status for the cluster (56, 57,
// 58).
int AnalyzeVirtualization();

// On the active node of a pair with a passive server, gives the partner this
// node's CPU-mitigation setting: 0 done or not applicable, -1 failed.
int SyncKPTISetting();
// Asks the partner, through a cluster message, to set the mitigation as
// `enable` says and waits about 10 seconds for its reply: 1 when it reports
// success, else 0.
int SetRemoteKPTI(bool enable);

// vsnprintf into buf[512]: the length, or -1 when the text was cut.
int UPDTFormat512(char *buf, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
