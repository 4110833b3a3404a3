// Helpers of the driver's command functions that staging shares.
#pragma once

#include <string>

namespace updt {

// The words of an argument vector joined by blanks, as log lines show a
// command.
std::string CommandText(const char *const argv[]);

}  // namespace updt
