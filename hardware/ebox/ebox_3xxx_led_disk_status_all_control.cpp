#include <syslog.h>

#include <cstdint>

#include <vlibc/err.h>
#include <vornhw/ebox_3xxx.h>

#include "ebox/ebox_3xxx_frame.h"

using vornhw::ebox::Op3xxx;

int VORNEBox3xxxLedDiskStatusAllControl(EBOX_HANDLE *handle, int mode) {
    if (auto done = vornhw::ebox::FrameEnter(Op3xxx::kLedDiskStatusAllControl, handle))
        return *done;
    constexpr uint32_t kAllDisks = 0x1F;  // bits 0-4
    uint32_t bits = 0;
    if (mode == 4)
        bits = kAllDisks;
    else if (mode != 3) {
        VLIBC_LOG_ERR("Unsupport disk status led control");
        return 0;
    }
    return vornhw::ebox::FrameChange(Op3xxx::kLedDiskStatusAllControl, handle, kAllDisks, bits);
}
