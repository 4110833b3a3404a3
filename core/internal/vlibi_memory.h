// Owners of blocks from malloc, for buffers that realloc grows or that
// callers free, and the page-aligned blocks for large reads.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <memory>

namespace vlibi {

struct FreeDeleter {
    void operator()(void *p) const { std::free(p); }
};
template <class T>
using UniqueMalloc = std::unique_ptr<T, FreeDeleter>;

// A heap block for large reads, aligned to the page: the kernel copies into
// it several times faster than into a block that starts inside a page.
using IoBlock = std::unique_ptr<unsigned char[], FreeDeleter>;
inline IoBlock NewIoBlock(size_t size) {
    constexpr size_t kPage = 4096;
    const size_t rounded = (size + kPage - 1) / kPage * kPage;
    return IoBlock(static_cast<unsigned char *>(std::aligned_alloc(kPage, rounded)));
}

}  // namespace vlibi
