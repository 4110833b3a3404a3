// Expansion-unit chips of family 9705 in place of their GPIO files: while
// the simulator lives, the hardware library's GPIO transfers
// (vornhw/ebox_gpio.h) reach it. A path that is not one of its chips goes to
// the simulator it replaced, so 3xxx and 9705 chips can be simulated side by
// side; without one it fails like a vanished file.
//
// A chip keeps one 8-bit value per pin 16 to 31 and records every write. A
// write with bit 9 clear and bit 8 set (the read strobe) latches pin
// ((v >> 10) & 0xF) + 16; a write with bit 8 clear (the write strobe) stores
// v & 0xFF into the latched pin; a read answers the latched pin's value.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <vornhw/ebox_gpio.h>

namespace vorn::test {

class Chip9705Simulator : public vornhw::EBoxGpioTransfer {
  public:
    Chip9705Simulator();
    Chip9705Simulator(const Chip9705Simulator &) = delete;
    Chip9705Simulator &operator=(const Chip9705Simulator &) = delete;
    ~Chip9705Simulator() override;

    // Adds the chip behind `gpioPath` with every pin at 0 and pin 16 latched.
    void AddChip(const std::string &gpioPath);
    // The value of `pin` (16 to 31), or (nullopt) reads of it find no "gpio".
    void Pin(const std::string &gpioPath, uint32_t pin, std::optional<uint32_t> value);
    uint32_t PinValue(const std::string &gpioPath, uint32_t pin) const;
    // The n-th read / write from now on (1 for the next) fails.
    void FailRead(const std::string &gpioPath, size_t nth);
    void FailWrite(const std::string &gpioPath, size_t nth);
    // Every write to the chip, in order (failed ones included).
    std::vector<uint32_t> Writes(const std::string &gpioPath) const;
    size_t Reads(const std::string &gpioPath) const;

    bool Write(const char *gpioPath, uint32_t value) override;
    bool Read(const char *gpioPath, char *buf, int cb) override;

  private:
    struct Chip {
        uint32_t pins[16] = {};
        bool absent[16] = {};
        uint32_t latched = 0;  // pin - 16
        std::vector<uint32_t> writes;
        size_t reads = 0;
        std::set<size_t> failReads;   // by read number, from 1
        std::set<size_t> failWrites;  // by write number, from 1
    };
    Chip &Get(const std::string &gpioPath);
    const Chip &Get(const std::string &gpioPath) const;

    std::map<std::string, Chip> chips_;
    vornhw::EBoxGpioTransfer *previous_;
};

}  // namespace vorn::test
