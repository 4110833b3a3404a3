// Helpers of the driver's command functions that its stages share.
#pragma once

#include <string>

#include <vlibc/proc.h>

#include "internal/vlibi_proc.h"

namespace updt {

// Children that must find the patch's relative names: the usual set-up
// without the change to "/".
inline constexpr int kForkInPatchDir = PROC_FORK_STD & ~PROC_FORK_CHDIR_ROOT;

// The words of an argument vector joined by blanks, as log lines show a
// command.
std::string CommandText(const char *const argv[]);

// How UPDTExecute runs argv[0]: with the caller's standard streams (standard
// output onto `output` when given), environment and directory; a program that
// cannot be run ends with 127, an output that cannot be made with 1, as a
// shell reports them.
vlibi::ChildSpec CommandSpec(const char *const argv[], const char *output);

// UPDTExecute's verdict on a command that ended as `end`: 0 when it exited
// with 0; else -1, with the command and its shell code (128 plus the signal
// of a killed one) logged.
int CommandResult(const char *const argv[], const char *output, const vlibi::ChildEnd &end);

}  // namespace updt
