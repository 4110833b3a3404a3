// Owners of blocks from malloc, for buffers that realloc grows or that
// callers free.
#pragma once

#include <cstdlib>
#include <memory>

namespace vlibi {

struct FreeDeleter {
    void operator()(void *p) const { std::free(p); }
};
template <class T>
using UniqueMalloc = std::unique_ptr<T, FreeDeleter>;

}  // namespace vlibi
