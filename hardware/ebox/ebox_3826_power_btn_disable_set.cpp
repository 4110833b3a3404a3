#include <cstdint>

#include <vlibc/err.h>
#include <vornhw/ebox_3xxx.h>

#include "ebox/ebox_3xxx_frame.h"

namespace {

using namespace vornhw::ebox;

constexpr uint32_t kButtonLock = 1u << 15;

}  // namespace

int VORNEBox3826PowerBtnDisableSet(EBOX_HANDLE *handle, int disable) {
    if (auto done = FrameEnter(Op3xxx::kPowerBtnDisableSet, handle))
        return *done;
    if (!handle->IsPowerBtnDisabled) {
        VLIBC_ERR_SET(ERR_NOT_SUPPORTED);
        return 0;
    }
    const int current = handle->IsPowerBtnDisabled(handle);
    if (current == -1)
        return 0;
    if (current == disable)
        return 1;
    return FrameRebuilt(Op3xxx::kPowerBtnDisableSet, handle, [&](uint32_t word) {
        return FrameWrite(handle, disable ? word | kButtonLock : word & ~kButtonLock);
    });
}
