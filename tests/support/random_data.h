// Reproducible file contents for tests.
#pragma once

#include <cstddef>
#include <string>

namespace vorn::test {

// `size` bytes of every value, the same for the same seed.
std::string RandomBytes(size_t size, unsigned seed);

}  // namespace vorn::test
