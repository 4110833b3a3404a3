// The wall clock of the driver's power-on schedule: the system's by default,
// a test's own while one is installed.
#pragma once

#include <ctime>

namespace updt {

class Clock {
  public:
    virtual ~Clock() = default;
    // The current time as time(2) gives it: -1 with errno set when it cannot
    // be had.
    virtual time_t Now() = 0;
};

// Installs `clock` (null: the system clock again) and returns the one it
// replaces (null for the system clock).
Clock *SetClock(Clock *clock);

// The current time of the installed clock, or -1.
time_t ClockNow();

}  // namespace updt
