// Runs of a built program whose disk ioctls on chosen device nodes are
// answered by fake drives (fake_drive.h) through the drive preload
// (tests/preload/drive_fake.cpp): only a drive's kind and IDENTIFY block are
// carried (drive_config.h). Header and support file: only tests that link the
// hardware library use it.
#pragma once

#include <string>

#include "appliance.h"
#include "fake_drive.h"

namespace vorn::test {

class PreloadedDrives {
  public:
    PreloadedDrives();
    PreloadedDrives(const PreloadedDrives &) = delete;
    PreloadedDrives &operator=(const PreloadedDrives &) = delete;
    // A drive behind `node`, which is created as a plain file to be opened
    // when nothing is there.
    void Add(const std::string &node, const Drive &drive);
    // Makes the runs given `options` see these drives (with any other
    // preload already set there).
    void Apply(RunOptions &options) const;

  private:
    std::string config_;
    std::string lines_;
};

}  // namespace vorn::test
