// The priority raise of storage web-API workers: for the length of one
// library call their CPU, I/O and out-of-memory priority is raised, and
// restored on every way out.
#pragma once

#include <climits>
#include <cstdint>
#include <utility>

namespace vornha {

class PriorityRaise {
  public:
    PriorityRaise();
    PriorityRaise(const PriorityRaise &) = delete;
    PriorityRaise &operator=(const PriorityRaise &) = delete;
    ~PriorityRaise();

    bool Raised() const { return raised_; }

  private:
    int nice_ = 0;
    int ioprio_ = 0;
    int oomScoreAdj_ = INT_MIN;
    int oomAdj_ = INT_MIN;
    bool raised_ = false;
};

// Runs `operation` inside the raise.
template <class Operation>
auto WithRaisedPriority(Operation &&operation) {
    const PriorityRaise raise;
    return std::forward<Operation>(operation)();
}

}  // namespace vornha
