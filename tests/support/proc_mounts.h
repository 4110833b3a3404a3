// Shows a test's own text as the kernel's mount table: the text is bound over
// this process's "/proc/<pid>/mounts", the file that "/proc/mounts" leads to,
// so that code reading the table sees unusual entries (types, options,
// escapes, duplicates) while statfs still answers for the real paths. Only
// this process sees the text; its children see the real table.
#pragma once

#include <string>
#include <string_view>

namespace vorn::test {

// The mount table's line for the mount at `dir` (its first), "" when
// nothing is mounted there.
std::string MountAt(const std::string &dir);

class FakeMountTable {
  public:
    explicit FakeMountTable(std::string_view text);
    FakeMountTable(const FakeMountTable &) = delete;
    FakeMountTable &operator=(const FakeMountTable &) = delete;
    ~FakeMountTable();

    // Replaces the text shown.
    void Set(std::string_view text);

  private:
    std::string file_;
    std::string target_;
};

}  // namespace vorn::test
