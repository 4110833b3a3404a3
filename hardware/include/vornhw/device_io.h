// The places where the hardware library meets what only real hardware or the
// clock can answer: ioctls on the board driver ("/dev/vornbios") and on flash
// devices, and the pauses before board-controller commands. Tests put their
// own implementations in; the product keeps the real ones.
#pragma once

namespace vornhw {

class DeviceIoctl {
  public:
    virtual ~DeviceIoctl() = default;
    // As ioctl(2): the request's result, or -1 with errno set.
    virtual int Ioctl(int fd, unsigned long request, void *arg) = 0;
};

// Installs `impl` (null: the kernel's ioctl again) and returns the one it
// replaces (null for the kernel's).
DeviceIoctl *SetDeviceIoctl(DeviceIoctl *impl);

// The ioctl of the installed implementation.
int DevIoctl(int fd, unsigned long request, void *arg);

// The pause that some board-controller commands wait before they are sent
// (null: the real sleep again).
void SetCommandSleep(void (*sleep)(unsigned int usec));

// Waits `usec` microseconds through the installed pause.
void CommandSleep(unsigned int usec);

}  // namespace vornhw
