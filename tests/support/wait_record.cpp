/*
 * Swaps in a wait function that notes the time and returns at once.
 */
#include "wait_record.h"

namespace vorn::test {
namespace {
RecordedWaits *g_current = nullptr;
}

RecordedWaits::RecordedWaits()
    : previous_(VLIBCWaitSet(&RecordedWaits::Record)), outer_(g_current) {
    g_current = this;
}

RecordedWaits::~RecordedWaits() {
    g_current = outer_;
    VLIBCWaitSet(previous_);
}

void RecordedWaits::Record(uint64_t usec) {
    RecordedWaits *self = g_current;
    if (!self)
        return;
    // Recorded before the hook runs, so the first count is 1.
    self->waits_.push_back(usec);
    if (self->hook_)
        self->hook_(self->waits_.size(), usec);
}

}  // namespace vorn::test
