#include <vlibc/err.h>
#include <vornhw/ebox.h>

#include "ebox/ebox_internal.h"

// Blocks until the chip is free: the other programs of the box hold it
// without a time limit too.
int VORNEBox3xxxWait(EBOX_HANDLE *handle) {
    return vornhw::ebox::SemStep(handle, -1, VORN_SOURCE_FILE, __LINE__);
}
