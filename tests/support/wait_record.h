// Waits of the code under test recorded instead of spent: the core wait's
// test implementation, installed for the object's lifetime.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include <vlibc/wait.h>

namespace vorn::test {

class RecordedWaits {
  public:
    RecordedWaits();
    RecordedWaits(const RecordedWaits &) = delete;
    RecordedWaits &operator=(const RecordedWaits &) = delete;
    ~RecordedWaits();

    // Every wait asked for, in microseconds, in order.
    const std::vector<uint64_t> &Microseconds() const { return waits_; }
    // Runs after each wait with the number of waits so far (1 for the first),
    // for example to change what the code under test sees after k waits.
    void OnWait(std::function<void(size_t count, uint64_t usec)> hook) { hook_ = std::move(hook); }

  private:
    static void Record(uint64_t usec);

    std::vector<uint64_t> waits_;
    std::function<void(size_t, uint64_t)> hook_;
    VLIBCWaitFunc previous_ = nullptr;
    RecordedWaits *outer_ = nullptr;
};

}  // namespace vorn::test
