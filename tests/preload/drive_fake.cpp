// Preloaded into the programs that tests run: ioctl() on the device nodes
// named in the file of VORN_FAKE_DRIVES (tests/support/drive_config.h) is
// answered by fake drives (tests/support/fake_drive.h) as in the tests' own
// process; every other ioctl goes to the real one. Built with hidden
// visibility, so that only ioctl() is seen from outside.
#include <dlfcn.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <set>
#include <string>

#include "appliance.h"
#include "drive_config.h"
#include "fake_drive.h"

// FakeDrives installs itself in the hardware library's seam of its own
// process; here it answers beneath the program's ioctl(), so there is no seam
// to install into.
vornhw::DeviceIoctl *vornhw::SetDeviceIoctl(vornhw::DeviceIoctl *) {
    return nullptr;
}

// FakeDrives::Add creates a missing node; the test has created every node
// before the program runs.
void vorn::test::WriteFile(const std::string &path, std::string_view, mode_t) {
    std::fprintf(stderr, "drive preload: no device node %s\n", path.c_str());
    std::abort();
}

namespace {

using IoctlFunc = int (*)(int, unsigned long, ...);

struct Drives {
    vorn::test::FakeDrives fakes;
    std::set<std::string> nodes;
    std::mutex lock;
};

// Read once; never destroyed, so that ioctls made while the program exits
// still find it.
Drives &Configured() {
    static Drives &drives = []() -> Drives & {
        Drives &d = *new Drives;
        const char *config = std::getenv(vorn::test::kDriveConfigVariable);
        std::ifstream in(config ? config : "");
        for (std::string line; std::getline(in, line);) {
            auto entry = vorn::test::ParseDriveConfigLine(line);
            if (!entry) {
                std::fprintf(stderr, "drive preload: bad line in %s: %s\n", config, line.c_str());
                std::abort();
            }
            d.fakes.Add(entry->first, std::move(entry->second));
            d.nodes.insert(entry->first);
        }
        return d;
    }();
    return drives;
}

std::string PathOf(int fd) {
    char buf[4096];
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t n = ::readlink(link.c_str(), buf, sizeof buf);
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int ioctl(int fd, unsigned long request,
                                                            ...) noexcept {
    va_list args;
    va_start(args, request);
    void *arg = va_arg(args, void *);
    va_end(args);
    Drives &drives = Configured();
    if (drives.nodes.contains(PathOf(fd))) {
        const std::lock_guard<std::mutex> hold(drives.lock);
        const int result = drives.fakes.Ioctl(fd, request, arg);
        const int error = errno;
        drives.fakes.Clear();  // nobody reads the requests here
        errno = error;
        return result;
    }
    static const auto real = reinterpret_cast<IoctlFunc>(::dlsym(RTLD_NEXT, "ioctl"));
    return real(fd, request, arg);
}
