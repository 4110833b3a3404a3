#include <syslog.h>

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>

#include <vlibc/err.h>
#include <vornhw/ebox_3xxx.h>
#include <vornhw/ebox_gpio.h>

#include "ebox/ebox_3xxx_frame.h"

namespace vornhw::ebox {

namespace {

// Each operation's results, once for all of them.
constexpr Frame kFrames[] = {
    // op, skipped, failure, code for a null handle, code when skipped, records
    {Op3xxx::kIsPowerOn, 1, -1, ERR_NONE, ERR_NONE, false},
    {Op3xxx::kWhichFanErr, 0, -1, ERR_NONE, ERR_NONE, false},
    {Op3xxx::kFanSpeedGet, 6, 1, ERR_NONE, ERR_NONE, false},
    {Op3xxx::kPowerControl, 1, 0, ERR_NONE, ERR_NONE, false},
    {Op3xxx::kLedRaidReadyControl, 1, 0, ERR_NONE, ERR_NONE, false},
    {Op3xxx::kLedDiskStatusControl, 1, 0, ERR_NONE, ERR_NONE, false},
    {Op3xxx::kLedDiskStatusAllControl, 1, 0, ERR_NONE, ERR_NONE, false},
    {Op3xxx::kFanControl, 1, 0, ERR_NONE, ERR_NONE, false},
    {Op3xxx::kRedundantPowerStatGet, 0xFF, -1, ERR_NONE, ERR_NONE, false},
    {Op3xxx::kPsuBuzzerMute, 1, 0, ERR_NONE, ERR_NONE, false},
    {Op3xxx::kPowerBtnDisableSet, 1, 0, ERR_BAD_PARAM, ERR_NONE, true},
    {Op3xxx::kIsPowerBtnDisabled, 0, -1, ERR_BAD_PARAM, ERR_NONE, true},
    {Op3xxx::kSwitchModeGet, -2, -1, ERR_BAD_PARAM, ERR_EXEC, true},
};

void Record(uint32_t code, const Site &site) {
    if (code != ERR_NONE)
        VLIBCErrSet(code, site.file, site.line);
}

}  // namespace

// The rows stand in the order of the operations, so an operation finds its
// row by number.
constexpr bool RowsInOrder() {
    for (size_t i = 0; i < std::size(kFrames); ++i) {
        if (static_cast<size_t>(kFrames[i].op) != i)
            return false;
    }
    return true;
}
static_assert(RowsInOrder() &&
              std::size(kFrames) == static_cast<size_t>(Op3xxx::kSwitchModeGet) + 1);

const Frame &FrameOf(Op3xxx op) {
    return kFrames[static_cast<size_t>(op)];
}

std::optional<int> FrameErrorCheck(Op3xxx op, EBOX_HANDLE *handle, Site site) {
    const Frame &frame = FrameOf(op);
    if (!handle->ErrorProcessGet)
        return std::nullopt;
    uint32_t inErrorHandling = 0;
    if (!handle->ErrorProcessGet(handle, &inErrorHandling))
        return frame.failure;
    if (inErrorHandling) {
        // The chip is not touched while its driver recovers it.
        Record(frame.skipCode, site);
        return frame.skipped;
    }
    return std::nullopt;
}

std::optional<int> FrameEnter(Op3xxx op, EBOX_HANDLE *handle, Site site) {
    const Frame &frame = FrameOf(op);
    if (!handle) {
        Record(frame.nullCode, site);
        return frame.failure;
    }
    return FrameErrorCheck(op, handle, site);
}

bool FrameWait(const Frame &frame, EBOX_HANDLE *handle, const Site &site) {
    if (!handle->Wait || handle->Wait(handle))
        return true;
    if (frame.records)
        Record(ERR_EXEC, site);
    else
        syslog(LOG_ERR, "%s:%d Wait fail", site.file, static_cast<int>(site.line));
    return false;
}

void FrameSignal(const Frame &frame, EBOX_HANDLE *handle, const Site &site) {
    if (!handle->Signal || handle->Signal(handle))
        return;
    if (frame.records)
        Record(ERR_EXEC, site);
    else
        syslog(LOG_ERR, "%s:%d Signal fail", site.file, static_cast<int>(site.line));
}

int FrameWrite(EBOX_HANDLE *handle, uint32_t word) {
    return VORNEBoxGpioInfoSet(0, handle, word, 0) == 1 ? 1 : 0;
}

int FrameChange(Op3xxx op, EBOX_HANDLE *handle, uint32_t clear, uint32_t set, Site site) {
    return FrameRebuilt(
        op, handle, [&](uint32_t word) { return FrameWrite(handle, (word & ~clear) | set); }, site);
}

}  // namespace vornhw::ebox
