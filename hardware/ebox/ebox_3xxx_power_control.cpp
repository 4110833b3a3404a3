#include <syslog.h>

#include <cstdint>

#include <vlibc/err.h>
#include <vlibc/wait.h>
#include <vornhw/ebox_3xxx.h>

#include "ebox/ebox_3xxx_frame.h"

namespace {

using namespace vornhw::ebox;

// The power button line, pressed for as long as the unit needs to see a
// short press (on) or a held one (off).
constexpr uint32_t kPowerLine = 0x40;
constexpr uint64_t kPressOnUsec = 5 * 1000;
constexpr uint64_t kPressOffUsec = 7 * 1000 * 1000;

}  // namespace

int VORNEBox3xxxPowerControl(EBOX_HANDLE *handle, int on) {
    if (auto done = FrameEnter(Op3xxx::kPowerControl, handle))
        return *done;
    if (!handle->IsPowerOn) {
        VLIBC_LOG_ERR("IsPowerOn is not implemented");
        return 0;
    }
    const int state = handle->IsPowerOn(handle, nullptr);
    if (state == -1 || state == on)
        return 0;
    // The press carries no other output bit: the chip's protocol for the
    // power line. The semaphore is held through the whole press.
    return FrameLocked(Op3xxx::kPowerControl, handle, [&] {
        if (!FrameWrite(handle, kPowerLine))
            return 0;
        VLIBCWaitMicroseconds(on ? kPressOnUsec : kPressOffUsec);
        return FrameWrite(handle, 0);
    });
}
