// Internal helpers of the file-system functions: the kernel's mount table,
// read entry by entry.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "internal/vlibi_fd.h"
#include "internal/vlibi_lines.h"

namespace vlibi {

inline constexpr char kProcMounts[] = "/proc/mounts";

// One entry of the mount table, with the octal escapes of the kernel
// ("\040" for a space and so on) decoded.
struct MountEntry {
    std::string device;
    std::string dir;
    std::string type;
    std::string options;
};

// Parses one line of the mount table: fields separated by runs of blanks or
// tabs, the line feed ignored. False for a blank line, a "#" comment and a
// line of fewer than four fields.
bool ParseMountLine(std::string_view line, MountEntry &entry);

// The entries of "/proc/mounts" in table order; lines that do not parse are
// passed over.
class MountTable {
  public:
    MountTable() : fp_(std::fopen(kProcMounts, "re")), reader_(fp_.get()) {}
    // False when the table could not be opened (errno says why).
    explicit operator bool() const { return fp_ != nullptr; }
    bool Next(MountEntry &entry);

  private:
    UniqueFile fp_;
    LineReader reader_;
};

}  // namespace vlibi
