#include <sys/ioctl.h>

#include <vornhw/device_io.h>

#include "internal/vlibi_lock.h"

namespace {

vornhw::DeviceIoctl *g_ioctl = nullptr;

// The pauses are whole milliseconds.
void RealSleep(unsigned int usec) {
    vlibi::SleepMilliseconds(usec / 1000);
}

void (*g_sleep)(unsigned int) = RealSleep;

}  // namespace

namespace vornhw {

DeviceIoctl *SetDeviceIoctl(DeviceIoctl *impl) {
    DeviceIoctl *previous = g_ioctl;
    g_ioctl = impl;
    return previous;
}

int DevIoctl(int fd, unsigned long request, void *arg) {
    return g_ioctl ? g_ioctl->Ioctl(fd, request, arg) : ::ioctl(fd, request, arg);
}

void SetCommandSleep(void (*sleep)(unsigned int usec)) {
    g_sleep = sleep ? sleep : RealSleep;
}

void CommandSleep(unsigned int usec) {
    g_sleep(usec);
}

}  // namespace vornhw
