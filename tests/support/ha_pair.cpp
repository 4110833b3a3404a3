#include "ha_pair.h"

#include <unistd.h>

#include <stdexcept>

#include "appliance.h"

namespace vorn::test {

void WritePairConf(std::string_view content) {
    MakeDirs("/usr/vorn/etc/packages/HighAvailability");
    WriteFile(kPairConf, content);
}

void SetPairRunning(bool running) {
    unlink("/tmp/.ha.not.running");
    if (running) {
        WriteFile("/tmp/.ha.running", "");
        return;
    }
    unlink("/tmp/.ha.running");
    unlink("/etc/vorninfo.conf");
}

void SetBoxName(const std::string &name) {
    unlink("/tmp/.ha.hostname.original");
    unlink("/var/lib/ha/ha.hostname.original");
    MakeDirs("/run/vornsdk/lock");
    WriteFile("/run/vornsdk/lock/lock_host", "");
    if (sethostname(name.data(), name.size()) != 0)
        throw std::runtime_error("sethostname " + name);
}

}  // namespace vorn::test
