// Owner of a glob result, released on every way out.
#pragma once

#include <glob.h>

namespace vornhw {

struct GlobResult {
    glob_t g{};
    GlobResult() = default;
    GlobResult(const GlobResult &) = delete;
    GlobResult &operator=(const GlobResult &) = delete;
    ~GlobResult() { globfree(&g); }
};

}  // namespace vornhw
