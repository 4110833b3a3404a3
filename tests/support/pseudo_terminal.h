// A pseudo-terminal standing in for a serial device: an appliance path (for
// example "/dev/ttyS1") links to its slave side, and the test reads what the
// code under test wrote from the master side. Bound over a file instead (for
// example "/tmp/update.progress"), it keeps every write to the file in order,
// also those that later writes overwrite, from code that refuses links.
#pragma once

#include <string>

namespace vorn::test {

class PseudoTerminal {
  public:
    enum class Attach { kLink, kBind };
    // Makes `node` (replacing what is there) a link to a new slave side, or
    // a file with the slave side bound over it.
    explicit PseudoTerminal(std::string node, Attach attach = Attach::kLink);
    PseudoTerminal(const PseudoTerminal &) = delete;
    PseudoTerminal &operator=(const PseudoTerminal &) = delete;
    ~PseudoTerminal();

    // What arrived so far: waits up to `timeout_ms` for the first byte and
    // then takes everything that follows within a short pause.
    std::string Read(int timeout_ms = 2000);

  private:
    std::string node_;
    Attach attach_;
    int master_ = -1;
    int slave_ = -1;  // kept open, so that written bytes stay readable
};

}  // namespace vorn::test
