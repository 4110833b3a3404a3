#include <cstddef>
#include <cstdint>
#include <iterator>

#include <vlibc/wait.h>
#include <vornhw/ebox_3xxx.h>

#include "ebox/ebox_3xxx_frame.h"

namespace {

using namespace vornhw::ebox;

constexpr uint32_t kMuteLine = 1u << 13;
constexpr uint64_t kStepUsec = 10;

}  // namespace

int VORNEBox3xxxPsuBuzzerMute(EBOX_HANDLE *handle) {
    if (auto done = FrameEnter(Op3xxx::kPsuBuzzerMute, handle))
        return *done;
    // The line is pulsed low, high, low; the other outputs stay as they are.
    return FrameRebuilt(Op3xxx::kPsuBuzzerMute, handle, [&](uint32_t word) {
        const uint32_t steps[] = {word & ~kMuteLine, word | kMuteLine, word & ~kMuteLine};
        for (size_t i = 0; i < std::size(steps); ++i) {
            if (i > 0)
                VLIBCWaitMicroseconds(kStepUsec);
            if (!FrameWrite(handle, steps[i]))
                return 0;
        }
        return 1;
    });
}
