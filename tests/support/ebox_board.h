// What the expansion-unit tests set up around the chips: a board driver that
// says the box supports units, and the chip semaphore as the kernel keeps it.
// Header only: only tests that link the hardware library include it.
#pragma once

#include <sys/sem.h>
#include <sys/types.h>

#include <cstdint>
#include <cstring>
#include <span>

#include "appliance.h"
#include "device_ioctl_fake.h"

namespace vorn::test {

// The board driver's node "/dev/vornbios" with every support request answered
// "supported", while it lives.
class SupportedEboxBoard {
  public:
    explicit SupportedEboxBoard(mode_t mode = 0600)
        : ioctl_([](unsigned long, std::span<uint8_t> record) {
              const int32_t supported = 1;
              std::memcpy(record.data(), &supported, sizeof supported);
              return 0;
          }) {
        WriteFile("/dev/vornbios", "", mode);
    }

  private:
    FakeDeviceIoctl ioctl_;
};

// The chip's semaphore as the kernel keeps it.
struct SemState {
    int value = -1;
    bool everTaken = false;  // some process did a semop on it
};

inline SemState SemStateOf(int semid) {
    SemState state;
    state.value = semctl(semid, 0, GETVAL);
    semid_ds ds{};
    if (semctl(semid, 0, IPC_STAT, &ds) == 0)
        state.everTaken = ds.sem_otime != 0;
    return state;
}

}  // namespace vorn::test
