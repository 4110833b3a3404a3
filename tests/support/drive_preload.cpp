#include "drive_preload.h"

#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "drive_config.h"
#include "program_run.h"

namespace vorn::test {

PreloadedDrives::PreloadedDrives() {
    char name[] = "/tmp/drives.XXXXXX";
    const int fd = ::mkstemp(name);
    if (fd < 0)
        throw std::runtime_error(std::string("mkstemp: ") + std::strerror(errno));
    ::close(fd);
    config_ = name;
}

void PreloadedDrives::Add(const std::string &node, const Drive &drive) {
    if (!Exists(node))
        WriteFile(node, "");
    lines_ += DriveConfigLine(node, drive);
    WriteFile(config_, lines_);
}

void PreloadedDrives::Apply(RunOptions &options) const {
    Preload(options, BuiltProgram("libvorn_drive_fake.so"));
    options.env[kDriveConfigVariable] = config_;
}

}  // namespace vorn::test
