// The appliance's system partition in the sandbox: an ext4 image as
// "/dev/sda1", what the test puts on it and finds there, and whether
// something is mounted at a directory.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "appliance.h"

namespace vorn::test {

// Files by their path relative to a directory.
using SystemFiles = std::map<std::string, std::string>;

class SystemPartition {
  public:
    explicit SystemPartition(uint64_t bytes, const std::string &node = "/dev/sda1");
    SystemPartition(const SystemPartition &) = delete;
    SystemPartition &operator=(const SystemPartition &) = delete;

    // Writes the files (parents created) under `dir` of the partition.
    void Put(const std::string &dir, const SystemFiles &files);
    // Every regular file under `dir` of the partition, by relative path.
    SystemFiles Files(const std::string &dir);
    // Puts the version files of an installed system of `unique` and
    // `buildnumber` (version 6.2) on the partition.
    void PutSystem(const std::string &unique, const std::string &buildnumber,
                   const std::string &major = "6");

  private:
    LoopImage image_;
};

// Every regular file under `dir`, by relative path; empty when `dir` is absent.
SystemFiles RegularFilesUnder(const std::string &dir);

// True when something is mounted at `dir`.
bool MountedAt(const std::string &dir);

}  // namespace vorn::test
