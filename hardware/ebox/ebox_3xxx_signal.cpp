#include <vlibc/err.h>
#include <vornhw/ebox.h>

#include "ebox/ebox_internal.h"

int VORNEBox3xxxSignal(EBOX_HANDLE *handle) {
    return vornhw::ebox::SemStep(handle, 1, VORN_SOURCE_FILE, __LINE__);
}
