// The frame that the 3xxx and 3826 slot operations share: the handle and
// error-handling checks with each operation's results, and the locked
// read-modify-write of the output word. Log lines and error records carry
// the operation's own file and line.
#pragma once

#include <cstdint>
#include <optional>

#include <vornhw/ebox.h>
#include <vornhw/ebox_3xxx.h>

#include "ebox/ebox_internal.h"

namespace vornhw::ebox {

enum class Op3xxx {
    kIsPowerOn,
    kWhichFanErr,
    kFanSpeedGet,
    kPowerControl,
    kLedRaidReadyControl,
    kLedDiskStatusControl,
    kLedDiskStatusAllControl,
    kFanControl,
    kRedundantPowerStatGet,
    kPsuBuzzerMute,
    kPowerBtnDisableSet,
    kIsPowerBtnDisabled,
    kSwitchModeGet,
};

struct Frame {
    Op3xxx op;
    int skipped;  // while the chip is under error handling
    int failure;  // null handle, failing ErrorProcessGet, every failure
    // Recorded for a null handle and for a skipped chip (ERR_NONE: nothing).
    uint32_t nullCode;
    uint32_t skipCode;
    // Semaphore failures recorded as ERR_EXEC instead of logged.
    bool records;
};

const Frame &FrameOf(Op3xxx op);

// The first steps: a null handle, then ErrorProcessGet when the handle has
// it. The result to return at once, or nullopt to go on.
std::optional<int> FrameEnter(Op3xxx op, EBOX_HANDLE *handle, Site site = Site::current());
// The error-handling step alone, for operations that check their arguments
// first.
std::optional<int> FrameErrorCheck(Op3xxx op, EBOX_HANDLE *handle, Site site = Site::current());

// Takes the chip semaphore (when the handle has Wait), runs `work` and gives
// the semaphore back (when the handle has Signal; a failure there leaves the
// result). The failure result when Wait fails.
template <class Work>
int FrameLocked(Op3xxx op, EBOX_HANDLE *handle, Work work, Site site = Site::current());

// As FrameLocked, with the output word rebuilt first; `writes` gets it and
// answers 1 when its writes went through. 0 when the word cannot be rebuilt.
template <class Writes>
int FrameRebuilt(Op3xxx op, EBOX_HANDLE *handle, Writes writes, Site site = Site::current());

// The usual change: the rebuilt word without `clear`, with `set`, written
// once.
int FrameChange(Op3xxx op, EBOX_HANDLE *handle, uint32_t clear, uint32_t set,
                Site site = Site::current());

// One whole-word write inside a locked operation: 1 / 0.
int FrameWrite(EBOX_HANDLE *handle, uint32_t word);

// Both halves of the semaphore step as the frame reports them.
bool FrameWait(const Frame &frame, EBOX_HANDLE *handle, const Site &site);
void FrameSignal(const Frame &frame, EBOX_HANDLE *handle, const Site &site);

template <class Work>
int FrameLocked(Op3xxx op, EBOX_HANDLE *handle, Work work, Site site) {
    const Frame &frame = FrameOf(op);
    if (!FrameWait(frame, handle, site))
        return frame.failure;
    const int result = work();
    FrameSignal(frame, handle, site);
    return result;
}

template <class Writes>
int FrameRebuilt(Op3xxx op, EBOX_HANDLE *handle, Writes writes, Site site) {
    return FrameLocked(
        op, handle,
        [&] {
            uint32_t word = 0;
            return VORNEBox3xxxAllInputInfoGet(handle, &word) ? writes(word) : 0;
        },
        site);
}

}  // namespace vornhw::ebox
