// The cksum tool's line for a file that another process is writing from
// start to end, summed while it grows, so that the file need not be read
// back once it is complete.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "internal/vlibi_fd.h"
#include "internal/vlibi_memory.h"

namespace updt {

class GrowingFileCksum {
  public:
    // Follows nothing: Line always leaves the sum to the tool.
    GrowingFileCksum() = default;
    // `fd` is open for reading at the start of the file, which the writer
    // truncated or created.
    explicit GrowingFileCksum(vlibi::UniqueFd fd);

    // Sums what the file holds beyond what was summed so far (a bounded
    // amount per call, so that a caller keeps its own pace): the bytes
    // summed, 0 when nothing new was there or reading failed.
    size_t CatchUp();

    // Once the writer is done: "CRC size name" as "/usr/bin/cksum -o 3
    // name" prints it for the file at `path` (without the line feed), when
    // the sum covers exactly that file; none when it does not (a failed
    // read, another file at the path, a size that differs), and the caller
    // asks the tool.
    std::optional<std::string> Line(const char *path, const char *name);

  private:
    vlibi::UniqueFd fd_;
    vlibi::IoBlock block_;
    uint32_t crc_ = 0;
    uint64_t size_ = 0;
    bool failed_ = true;
};

}  // namespace updt
