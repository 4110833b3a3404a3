// Kernel behaviour that a test cannot get otherwise: system calls that fail.
#pragma once

#include <vector>

namespace vorn::test {

// Makes the system calls `numbers` fail with `err` in this process and in
// every child it starts from now on (a seccomp filter, for good): for the
// body of a ChildProcess or RunInChild that must see a kernel refuse or lack
// a call.
void FailSyscalls(const std::vector<long> &numbers, int err);

}  // namespace vorn::test
