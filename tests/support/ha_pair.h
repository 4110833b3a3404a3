// A high-availability pair as the pair library sees it on this box: its
// configuration file, the running marker and this box's host name.
#pragma once

#include <string>
#include <string_view>

namespace vorn::test {

inline const std::string kPairConf = "/usr/vorn/etc/packages/HighAvailability/ha.conf";
inline const std::string kPairConfCache = "/tmp/.ha.conf";
inline const std::string kPairConfDefault = "/var/packages/HighAvailability/target/etc/ha.conf";

// Writes the configuration file (its directory created).
void WritePairConf(std::string_view content);
// The pair runs ("/tmp/.ha.running") or does not (both markers removed and
// the platform switch off, so that the library answers 0).
void SetPairRunning(bool running);
// This box's host name in the sandbox's UTS namespace, with the host-name
// lock file that the library reads it under; no original-name files.
void SetBoxName(const std::string &name);

}  // namespace vorn::test
