// Internal helpers of the platform flags.
#pragma once

#include <atomic>

namespace vlibi {

inline constexpr char kConfDefaults[] = "/etc.defaults/vorninfo.conf";
inline constexpr char kConfRunning[] = "/etc/vorninfo.conf";

// An answer worked out once and kept for the life of the process. Threads that
// ask at once may both work it out; they store the same answer.
class ProcessFlag {
  public:
    template <typename Read>
    int Get(Read read) {
        int answer = answer_.load(std::memory_order_relaxed);
        if (answer < 0) {
            answer = read() ? 1 : 0;
            answer_.store(answer, std::memory_order_relaxed);
        }
        return answer;
    }

  private:
    std::atomic<int> answer_{-1};  // -1: not known yet
};

}  // namespace vlibi
