// Expansion-unit chips of family 3xxx in place of their GPIO files: while the
// simulator lives, the hardware library's GPIO transfers (vornhw/ebox_gpio.h)
// reach it instead of the files. Chips are keyed by GPIO path; a path that is
// no chip's fails like a vanished file.
//
// Each chip records every write. A write of only bits 7-9 selects the pin
// (value >> 7); any other write is the output word. A read answers "gpio"
// with the selected pin's scripted value in hexadecimal (0 when not
// scripted); the state pin (3 unless set) also shows the last output word
// shifted left by 2, as the chip reports its output states.
//
// The state lives in shared memory: processes forked while the simulator
// lives drive the same chips, and the parent sees their writes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <vornhw/ebox_gpio.h>

namespace vorn::test {

class ChipSimulator : public vornhw::EBoxGpioTransfer {
  public:
    ChipSimulator();
    ChipSimulator(const ChipSimulator &) = delete;
    ChipSimulator &operator=(const ChipSimulator &) = delete;
    ~ChipSimulator() override;

    // Adds the chip behind `gpioPath` with every pin reading 0.
    void AddChip(const std::string &gpioPath);
    // What a read of `pin` answers: `value`, or (nullopt) no "gpio" key.
    void Pin(const std::string &gpioPath, uint32_t pin, std::optional<uint32_t> value);
    // The pin that echoes the output word (3 unless set; 0: none).
    void EchoPin(const std::string &gpioPath, uint32_t pin);
    // Every write to the chip, in order.
    std::vector<uint32_t> Writes(const std::string &gpioPath) const;
    void ClearWrites(const std::string &gpioPath);
    // The last output word written (0 before any).
    uint32_t Output(const std::string &gpioPath) const;

    bool Write(const char *gpioPath, uint32_t value) override;
    bool Read(const char *gpioPath, char *buf, int cb) override;

  private:
    struct Shared;
    struct ChipState;
    ChipState *Find(const std::string &gpioPath) const;
    ChipState &Get(const std::string &gpioPath) const;

    Shared *shared_;
    vornhw::EBoxGpioTransfer *previous_;
};

}  // namespace vorn::test
