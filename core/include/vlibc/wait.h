// The one wait of the system: every library and the program wait through it,
// so that a test can record the waits instead of spending them.
#pragma once

#include <cstdint>

// Waits `usec` microseconds, resumed after signals until the whole time has
// passed. Whole seconds are waited with sleep(3), the rest with usleep(3).
void VLIBCWaitMicroseconds(uint64_t usec);

// A test implementation of the wait; nullptr puts the real one back.
// Returns the implementation that was installed before.
using VLIBCWaitFunc = void (*)(uint64_t usec);
VLIBCWaitFunc VLIBCWaitSet(VLIBCWaitFunc wait);
