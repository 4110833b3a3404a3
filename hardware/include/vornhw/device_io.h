// The place where the hardware library meets what only real hardware can
// answer: ioctls on the board driver ("/dev/vornbios") and on flash
// devices. Tests put their own implementation in; the product keeps the
// kernel's. (The pauses before board-controller commands go through the core
// wait.)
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

}  // namespace vornhw
