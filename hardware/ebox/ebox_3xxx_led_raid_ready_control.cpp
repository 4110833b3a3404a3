#include <syslog.h>

#include <cstdint>

#include <vlibc/err.h>
#include <vornhw/ebox_3xxx.h>

#include "ebox/ebox_3xxx_frame.h"

using vornhw::ebox::Op3xxx;

int VORNEBox3xxxLedRaidReadyControl(EBOX_HANDLE *handle, int mode) {
    if (auto done = vornhw::ebox::FrameEnter(Op3xxx::kLedRaidReadyControl, handle))
        return *done;
    constexpr uint32_t kLedBits = 0x1800;  // bits 11-12
    uint32_t bits = 0;
    switch (mode) {
        case 0:
            bits = 0;
            break;
        case 1:
            bits = 0x800;
            break;
        case 2:
            bits = 0x1000;
            break;
        default:
            VLIBC_LOG_ERR("Unsupport raid ready led control");
            return 0;
    }
    return vornhw::ebox::FrameChange(Op3xxx::kLedRaidReadyControl, handle, kLedBits, bits);
}
