#include <syslog.h>

#include <cstdint>

#include <vlibc/err.h>
#include <vornhw/ebox_3xxx.h>

#include "ebox/ebox_3xxx_frame.h"

using vornhw::ebox::Op3xxx;

int VORNEBox3xxxFanControl(EBOX_HANDLE *handle, int speed) {
    if (auto done = vornhw::ebox::FrameEnter(Op3xxx::kFanControl, handle))
        return *done;
    // Bits 5 and 10 of the word: both set is the slowest speed.
    constexpr uint32_t kFanBits = 0x420;
    uint32_t bits = 0;
    switch (static_cast<unsigned>(speed)) {
        case 1:
            bits = 0x420;
            break;
        case 2:
        case 3:
        case 4:
            bits = 0x400;
            break;
        case 5:
            bits = 0x20;
            break;
        case 6:
        case 7:
        case 8:
        case 9:
            bits = 0;
            break;
        default:
            VLIBC_LOG_ERR("Unsupport fan control");
            return 0;
    }
    return vornhw::ebox::FrameChange(Op3xxx::kFanControl, handle, kFanBits, bits);
}
