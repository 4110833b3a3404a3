// Shared steps of the lock table and the descriptor locks: closing a held
// entry, and the polling: no wait queue, contenders try again every 50 ms
// until their time-out passes.
#pragma once

#include <cstdint>

#include <vlibc/lock.h>
#include <vlibc/wait.h>

namespace vlibi {

// Closes a held entry's stream and marks it not held (mode kept). 0, or -1
// with ERR_PCLOSE when the close failed.
int CloseLockEntry(FILE_LOCK_ENTRY &entry);

enum class LockAttempt {
    kHeld,   // everything asked for is held
    kRetry,  // refused for now; nothing of the attempt is kept
    kFail,   // refused for good: no further attempt
};

// Runs `attempt` until it holds, fails, or `timeout` seconds have passed in
// 50 ms sleeps (0: one attempt; -1: for ever). T seconds give 20*T+1
// attempts. True when an attempt held.
template <class Attempt>
bool RetryLock(int timeout, Attempt &&attempt) {
    const int64_t limit = int64_t{timeout} * 100;  // in units of 10 ms
    int64_t elapsed = 0;
    for (;;) {
        LockAttempt result = attempt();
        if (result == LockAttempt::kHeld)
            return true;
        if (result == LockAttempt::kFail || limit == 0)
            return false;
        VLIBCWaitMicroseconds(50000);
        elapsed += 5;
        if (timeout != -1 && elapsed > limit)
            return false;
    }
}

}  // namespace vlibi
