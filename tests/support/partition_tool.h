// The appliance's partition tool "/sbin/sfdisk" as a stand-in that knows the
// partitions of the system disk "/dev/sda" that a test gives it. Asked as the
// appliance asks it, "-l -uS -N<number> /dev/sda", it prints the partition's
// line: its start sector, its size in sectors and its type id (hexadecimal),
// then the rest of the line; for any other partition it prints nothing and
// fails.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "appliance.h"

namespace vorn::test {

struct DiskPartition {
    int number;
    uint64_t start;
    uint64_t sectors;
    std::string type = "83";
};

class PartitionTool {
  public:
    explicit PartitionTool(const std::vector<DiskPartition> &partitions);
    // Prints `line` (its line feed included, if any) for every question.
    explicit PartitionTool(const std::string &line);

    // argv of every call so far, argv[0] included.
    std::vector<std::vector<std::string>> Calls() const { return tool_.Calls(); }

  private:
    StandIn tool_;
};

// The line the tool prints for `partition`.
std::string PartitionLine(const DiskPartition &partition);

}  // namespace vorn::test
