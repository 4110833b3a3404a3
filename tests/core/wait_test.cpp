#include <gtest/gtest.h>
#include <signal.h>
#include <sys/time.h>

#include <chrono>

#include <vlibc/wait.h>

#include "program_run.h"
#include "wait_record.h"

using namespace vorn::test;

namespace {

using Clock = std::chrono::steady_clock;

void NoOp(int) {}

// A signal that interrupts the wait every 20 ms without SA_RESTART.
class Interrupter {
  public:
    Interrupter() {
        struct sigaction action {};
        action.sa_handler = NoOp;
        sigaction(SIGALRM, &action, &old_);
        itimerval every{{0, 20000}, {0, 20000}};
        setitimer(ITIMER_REAL, &every, nullptr);
    }
    ~Interrupter() {
        itimerval off{};
        setitimer(ITIMER_REAL, &off, nullptr);
        sigaction(SIGALRM, &old_, nullptr);
    }

  private:
    struct sigaction old_ {};
};

uint64_t MicrosecondsOf(void (*wait)()) {
    const auto start = Clock::now();
    wait();
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start).count());
}

}  // namespace

TEST(Wait, RealWaitLastsTheWholeTimeThroughSignals) {
    Interrupter signals;
    EXPECT_GE(MicrosecondsOf([] { VLIBCWaitMicroseconds(150000); }), 150000u);
    EXPECT_GE(MicrosecondsOf([] { VLIBCWaitMicroseconds(1050000); }), 1050000u);
}

TEST(Wait, TestImplementationRecordsAndNests) {
    {
        RecordedWaits outer;
        VLIBCWaitMicroseconds(5000000);
        {
            RecordedWaits inner;
            size_t seen = 0;
            inner.OnWait([&](size_t count, uint64_t) { seen = count; });
            VLIBCWaitMicroseconds(337);
            VLIBCWaitMicroseconds(1);
            EXPECT_EQ(inner.Microseconds(), (std::vector<uint64_t>{337, 1}));
            EXPECT_EQ(seen, 2u);
        }
        VLIBCWaitMicroseconds(250000);
        EXPECT_EQ(outer.Microseconds(), (std::vector<uint64_t>{5000000, 250000}));
    }
    // The real wait is back: a short wait takes its time.
    EXPECT_GE(MicrosecondsOf([] { VLIBCWaitMicroseconds(20000); }), 20000u);
}
