// The appliance's boot device in the sandbox: real ext2 images as the boot
// partition "/dev/vornboot2" and the factory partition "/dev/vornboot1"
// (which carries "EFI/boot/"), the kernel's install flag that the boot lock
// writes, and what the test puts on them and finds there.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "appliance.h"

namespace vorn::test {

// Files by their path relative to a directory.
using FileMap = std::map<std::string, std::string>;

class BootDevice {
  public:
    enum Partition { kFactory, kBoot };

    explicit BootDevice(uint64_t partitionBytes = 16 << 20);
    BootDevice(const BootDevice &) = delete;
    BootDevice &operator=(const BootDevice &) = delete;

    // Runs `work` with the partition mounted for the test at a directory of
    // its own (not where the code under test mounts it); the directory is
    // given to `work`.
    void With(Partition partition, const std::function<void(const std::string &dir)> &work);
    // Writes the files (parents created).
    void Put(Partition partition, const FileMap &files);
    // Every regular file of the partition.
    FileMap Files(Partition partition);
    // The image of a partition, e.g. to take its device name away.
    LoopImage &Image(Partition partition);

  private:
    std::unique_ptr<LoopImage> factory_;
    std::unique_ptr<LoopImage> boot_;
};

// Every regular file under `dir`, by relative path ("" when `dir` is absent).
FileMap FilesUnder(const std::string &dir);

// True when the boot lock is free: no boot semaphore yet, or its value is 1.
bool BootLockFree();

}  // namespace vorn::test
