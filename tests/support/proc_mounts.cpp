#include "proc_mounts.h"

#include <sys/mount.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "appliance.h"

namespace vorn::test {

std::string MountAt(const std::string &dir) {
    std::ifstream mounts("/proc/self/mounts");
    for (std::string line; std::getline(mounts, line);) {
        std::istringstream fields(line);
        std::string device, point;
        fields >> device >> point;
        if (point == dir)
            return line;
    }
    return "";
}

FakeMountTable::FakeMountTable(std::string_view text)
    : file_("/tmp/.fake-mounts-" + std::to_string(getpid())),
      target_("/proc/" + std::to_string(getpid()) + "/mounts") {
    if (!InSandbox())
        throw std::runtime_error("FakeMountTable outside the sandbox");
    WriteFile(file_, text);
    if (mount(file_.c_str(), target_.c_str(), nullptr, MS_BIND, nullptr) != 0)
        throw std::runtime_error("bind mount over " + target_);
}

FakeMountTable::~FakeMountTable() {
    umount2(target_.c_str(), MNT_DETACH);
    unlink(file_.c_str());
}

void FakeMountTable::Set(std::string_view text) {
    // Written in place: the bind mount shows the same file.
    WriteFile(file_, text);
}

}  // namespace vorn::test
