// Reading the SCSI tools' hex dumps through their pipes.
#pragma once

#include <cstdio>

namespace vornhw {

// Reads what the tool still writes, so that it ends on its own rather than
// on a closed pipe, and closes the pipe: VLIBCPclose's status.
int ToolPipeClose(FILE *fp);

}  // namespace vornhw
