// Inode flags of test files, for failures that root cannot otherwise meet.
#pragma once

#include <string>

namespace vorn::test {

// Sets or clears the immutable flag: an immutable file cannot be renamed
// over, removed or written, also by root.
void SetImmutable(const std::string &path, bool on);

}  // namespace vorn::test
