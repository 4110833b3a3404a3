// The appliance's system partition in the sandbox: an ext4 image as
// "/dev/sda1", and what the test puts on it and finds there.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "appliance.h"
#include "boot_device.h"

namespace vorn::test {

class SystemPartition {
  public:
    explicit SystemPartition(uint64_t bytes, const std::string &node = "/dev/sda1");
    SystemPartition(const SystemPartition &) = delete;
    SystemPartition &operator=(const SystemPartition &) = delete;

    // Runs `work` with the partition mounted for the test at a directory of
    // its own (never where the code under test mounts it), given to `work`.
    void With(const std::function<void(const std::string &dir)> &work);
    // Writes the files (parents created) under `dir` of the partition.
    void Put(const std::string &dir, const FileMap &files);
    // Every regular file under `dir` of the partition, by relative path.
    FileMap Files(const std::string &dir);
    // Puts the version files of an installed system of `unique` and
    // `buildnumber` (version 6.2) on the partition.
    void PutSystem(const std::string &unique, const std::string &buildnumber,
                   const std::string &major = "6");

  private:
    LoopImage image_;
};

}  // namespace vorn::test
