#include "ebox_9705_simulator.h"

#include <cstdio>
#include <stdexcept>

namespace vorn::test {

namespace {

constexpr uint32_t kFirstPin = 16;
constexpr uint32_t kPins = 16;
constexpr uint32_t kWriteStrobe = 0x100;
constexpr uint32_t kReadStrobe = 0x200;

uint32_t PinIndex(uint32_t pin) {
    if (pin < kFirstPin || pin - kFirstPin >= kPins)
        throw std::logic_error("9705 simulator: no pin " + std::to_string(pin));
    return pin - kFirstPin;
}

}  // namespace

Chip9705Simulator::Chip9705Simulator() : previous_(vornhw::SetEBoxGpioTransfer(this)) {}

Chip9705Simulator::~Chip9705Simulator() {
    vornhw::SetEBoxGpioTransfer(previous_);
}

Chip9705Simulator::Chip &Chip9705Simulator::Get(const std::string &gpioPath) {
    auto it = chips_.find(gpioPath);
    if (it == chips_.end())
        throw std::logic_error("9705 simulator: no chip at " + gpioPath);
    return it->second;
}

const Chip9705Simulator::Chip &Chip9705Simulator::Get(const std::string &gpioPath) const {
    auto it = chips_.find(gpioPath);
    if (it == chips_.end())
        throw std::logic_error("9705 simulator: no chip at " + gpioPath);
    return it->second;
}

void Chip9705Simulator::AddChip(const std::string &gpioPath) {
    chips_.try_emplace(gpioPath);
}

void Chip9705Simulator::Pin(const std::string &gpioPath, uint32_t pin,
                            std::optional<uint32_t> value) {
    Chip &chip = Get(gpioPath);
    const uint32_t index = PinIndex(pin);
    chip.pins[index] = value.value_or(0);
    chip.absent[index] = !value;
}

uint32_t Chip9705Simulator::PinValue(const std::string &gpioPath, uint32_t pin) const {
    return Get(gpioPath).pins[PinIndex(pin)];
}

void Chip9705Simulator::FailRead(const std::string &gpioPath, size_t nth) {
    Chip &chip = Get(gpioPath);
    chip.failReads.insert(chip.reads + nth);
}

void Chip9705Simulator::FailWrite(const std::string &gpioPath, size_t nth) {
    Chip &chip = Get(gpioPath);
    chip.failWrites.insert(chip.writes.size() + nth);
}

std::vector<uint32_t> Chip9705Simulator::Writes(const std::string &gpioPath) const {
    return Get(gpioPath).writes;
}

size_t Chip9705Simulator::Reads(const std::string &gpioPath) const {
    return Get(gpioPath).reads;
}

bool Chip9705Simulator::Write(const char *gpioPath, uint32_t value) {
    auto it = chips_.find(gpioPath);
    if (it == chips_.end()) {
        return previous_ && previous_->Write(gpioPath, value);
    }
    Chip &chip = it->second;
    chip.writes.push_back(value);
    if (chip.failWrites.count(chip.writes.size()))
        return false;
    if (!(value & kReadStrobe) && (value & kWriteStrobe))
        chip.latched = (value >> 10) & 0xF;
    if (!(value & kWriteStrobe))
        chip.pins[chip.latched] = value & 0xFF;
    return true;
}

bool Chip9705Simulator::Read(const char *gpioPath, char *buf, int cb) {
    auto it = chips_.find(gpioPath);
    if (it == chips_.end()) {
        return previous_ && previous_->Read(gpioPath, buf, cb);
    }
    Chip &chip = it->second;
    ++chip.reads;
    if (chip.failReads.count(chip.reads) || chip.absent[chip.latched] || cb <= 0)
        return false;
    return std::snprintf(buf, static_cast<size_t>(cb), "%x", chip.pins[chip.latched]) < cb;
}

}  // namespace vorn::test
