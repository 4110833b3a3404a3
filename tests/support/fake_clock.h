// Takes the place of the driver's wall clock (updater_clock.h) while it
// lives. Header only: only tests that link the driver include it.
#pragma once

#include <cerrno>
#include <ctime>

#include "updater_clock.h"

namespace vorn::test {

class FakeClock : public updt::Clock {
  public:
    explicit FakeClock(time_t now) : now_(now), previous_(updt::SetClock(this)) {}
    FakeClock(const FakeClock &) = delete;
    FakeClock &operator=(const FakeClock &) = delete;
    ~FakeClock() override { updt::SetClock(previous_); }

    void Set(time_t now) { now_ = now; }
    // From now on the time cannot be had.
    void Fail() { now_ = -1; }

    time_t Now() override {
        if (now_ == -1)
            errno = EINVAL;
        return now_;
    }

  private:
    time_t now_;
    updt::Clock *previous_;
};

}  // namespace vorn::test
