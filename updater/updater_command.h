// Helpers of the driver's command functions that its stages share.
#pragma once

#include <string>

#include <vlibc/proc.h>

namespace updt {

// Children that must find the patch's relative names: the usual set-up
// without the change to "/".
inline constexpr int kForkInPatchDir = PROC_FORK_STD & ~PROC_FORK_CHDIR_ROOT;

// The words of an argument vector joined by blanks, as log lines show a
// command.
std::string CommandText(const char *const argv[]);

}  // namespace updt
