#include "partition_tool.h"

namespace vorn::test {

namespace {

constexpr const char *kTool = "/sbin/sfdisk";

std::string Answers(const std::vector<DiskPartition> &partitions) {
    std::string script = "[ \"$1 $2 $4\" = \"-l -uS /dev/sda\" ] || exit 1\ncase \"$3\" in\n";
    for (const DiskPartition &p : partitions)
        script += "-N" + std::to_string(p.number) + ") printf '%s' '" + PartitionLine(p) +
                  "'; exit 0 ;;\n";
    script += "esac\nexit 1";
    return script;
}

}  // namespace

std::string PartitionLine(const DiskPartition &p) {
    return "  " + std::to_string(p.start) + "\t" + std::to_string(p.sectors) + "  " + p.type +
           "  Linux\n";
}

PartitionTool::PartitionTool(const std::vector<DiskPartition> &partitions)
    : tool_(kTool, "", 1, Answers(partitions)) {}

PartitionTool::PartitionTool(const std::string &line) : tool_(kTool, line, 0) {}

}  // namespace vorn::test
