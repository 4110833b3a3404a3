#include "ebox_chip_simulator.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/mman.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <stdexcept>

namespace vorn::test {

namespace {

constexpr size_t kChips = 128;
constexpr size_t kPins = 32;
constexpr size_t kWrites = 4096;
constexpr uint32_t kSelectorBits = 0x380;  // bits 7-9

// A process-shared mutex: the simulator's own bookkeeping stays whole when
// processes call it at once. (The chip's protocol is the library's to lock.)
class SharedMutex {
  public:
    void Init() {
        pthread_mutexattr_t attr;
        pthread_mutexattr_init(&attr);
        pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED);
        pthread_mutex_init(&mutex_, &attr);
        pthread_mutexattr_destroy(&attr);
    }
    void Destroy() { pthread_mutex_destroy(&mutex_); }
    void lock() { pthread_mutex_lock(&mutex_); }
    void unlock() { pthread_mutex_unlock(&mutex_); }

  private:
    pthread_mutex_t mutex_;
};

}  // namespace

struct ChipSimulator::ChipState {
    bool used;
    char path[512];
    std::array<uint32_t, kPins> pins;
    std::array<bool, kPins> absent;
    uint32_t echoPin;
    uint32_t selected;
    uint32_t output;
    size_t writeCount;
    std::array<uint32_t, kWrites> writes;
};

struct ChipSimulator::Shared {
    SharedMutex mutex;
    std::array<ChipState, kChips> chips;
};

ChipSimulator::ChipSimulator() {
    void *memory =
        mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED)
        throw std::runtime_error("chip simulator: no shared memory");
    // Anonymous memory is zeroed: every chip unused.
    shared_ = static_cast<Shared *>(memory);
    shared_->mutex.Init();
    previous_ = vornhw::SetEBoxGpioTransfer(this);
}

ChipSimulator::~ChipSimulator() {
    vornhw::SetEBoxGpioTransfer(previous_);
    shared_->mutex.Destroy();
    munmap(shared_, sizeof(Shared));
}

ChipSimulator::ChipState *ChipSimulator::Find(const std::string &gpioPath) const {
    for (ChipState &chip : shared_->chips) {
        if (chip.used && gpioPath == chip.path)
            return &chip;
    }
    return nullptr;
}

ChipSimulator::ChipState &ChipSimulator::Get(const std::string &gpioPath) const {
    ChipState *chip = Find(gpioPath);
    if (!chip)
        throw std::logic_error("chip simulator: no chip at " + gpioPath);
    return *chip;
}

void ChipSimulator::AddChip(const std::string &gpioPath) {
    std::lock_guard lock(shared_->mutex);
    if (Find(gpioPath))
        return;
    for (ChipState &chip : shared_->chips) {
        if (chip.used)
            continue;
        if (gpioPath.size() >= sizeof chip.path)
            throw std::logic_error("chip simulator: path too long");
        std::memset(&chip, 0, sizeof chip);
        chip.used = true;
        std::memcpy(chip.path, gpioPath.c_str(), gpioPath.size() + 1);
        chip.echoPin = 3;
        return;
    }
    throw std::logic_error("chip simulator: too many chips");
}

void ChipSimulator::Pin(const std::string &gpioPath, uint32_t pin, std::optional<uint32_t> value) {
    std::lock_guard lock(shared_->mutex);
    ChipState &chip = Get(gpioPath);
    if (pin >= kPins)
        throw std::logic_error("chip simulator: no such pin");
    chip.pins[pin] = value.value_or(0);
    chip.absent[pin] = !value;
}

void ChipSimulator::EchoPin(const std::string &gpioPath, uint32_t pin) {
    std::lock_guard lock(shared_->mutex);
    Get(gpioPath).echoPin = pin;
}

std::vector<uint32_t> ChipSimulator::Writes(const std::string &gpioPath) const {
    std::lock_guard lock(shared_->mutex);
    const ChipState &chip = Get(gpioPath);
    const size_t kept = std::min(chip.writeCount, kWrites);
    EXPECT_EQ(kept, chip.writeCount) << "chip simulator: writes beyond its record";
    return {chip.writes.begin(), chip.writes.begin() + static_cast<std::ptrdiff_t>(kept)};
}

void ChipSimulator::ClearWrites(const std::string &gpioPath) {
    std::lock_guard lock(shared_->mutex);
    Get(gpioPath).writeCount = 0;
}

uint32_t ChipSimulator::Output(const std::string &gpioPath) const {
    std::lock_guard lock(shared_->mutex);
    return Get(gpioPath).output;
}

bool ChipSimulator::Write(const char *gpioPath, uint32_t value) {
    std::lock_guard lock(shared_->mutex);
    ChipState *chip = Find(gpioPath);
    if (!chip)
        return false;
    if (chip->writeCount < kWrites)
        chip->writes[chip->writeCount] = value;
    ++chip->writeCount;
    if (value != 0 && (value & ~kSelectorBits) == 0)
        chip->selected = value >> 7;
    else
        chip->output = value;
    return true;
}

bool ChipSimulator::Read(const char *gpioPath, char *buf, int cb) {
    std::lock_guard lock(shared_->mutex);
    ChipState *chip = Find(gpioPath);
    if (!chip || cb <= 0)
        return false;
    const uint32_t pin = chip->selected;
    if (pin >= kPins || chip->absent[pin])
        return false;
    uint32_t value = chip->pins[pin];
    if (pin != 0 && pin == chip->echoPin)
        value |= chip->output << 2;
    return std::snprintf(buf, static_cast<size_t>(cb), "%x", value) < cb;
}

}  // namespace vorn::test
