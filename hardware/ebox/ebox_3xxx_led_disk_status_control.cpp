#include <syslog.h>

#include <cstdint>

#include <vlibc/err.h>
#include <vornhw/ebox_3xxx.h>

#include "ebox/ebox_3xxx_frame.h"

using vornhw::ebox::Op3xxx;

int VORNEBox3xxxLedDiskStatusControl(EBOX_HANDLE *handle, int mode, uint32_t disk) {
    if (auto done = vornhw::ebox::FrameEnter(Op3xxx::kLedDiskStatusControl, handle))
        return *done;
    if (!handle->MaxDiskGet) {
        VLIBC_LOG_ERR("MaxDiskGet is not implemented");
        return 0;
    }
    const int disks = handle->MaxDiskGet(handle);
    if (disks <= 0 || disk >= static_cast<uint32_t>(disks))
        return 0;
    uint32_t bit = 0;
    if (mode == 4)
        bit = 1u << disk;
    else if (mode != 3) {
        VLIBC_LOG_ERR("Unsupport disk status led control");
        return 0;
    }
    return vornhw::ebox::FrameChange(Op3xxx::kLedDiskStatusControl, handle, 1u << disk, bit);
}
