// A pseudo-terminal standing in for a serial device: an appliance path (for
// example "/dev/ttyS1") links to its slave side, and the test reads what the
// code under test wrote from the master side.
#pragma once

#include <string>

namespace vorn::test {

class PseudoTerminal {
  public:
    // Makes `node` (replacing what is there) a link to a new slave side.
    explicit PseudoTerminal(std::string node);
    PseudoTerminal(const PseudoTerminal &) = delete;
    PseudoTerminal &operator=(const PseudoTerminal &) = delete;
    ~PseudoTerminal();

    // What arrived so far: waits up to `timeout_ms` for the first byte and
    // then takes everything that follows within a short pause.
    std::string Read(int timeout_ms = 2000);

  private:
    std::string node_;
    int master_ = -1;
    int slave_ = -1;  // kept open, so that written bytes stay readable
};

}  // namespace vorn::test
