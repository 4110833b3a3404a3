#include <sys/ioctl.h>

#include <vornhw/device_io.h>

namespace {

vornhw::DeviceIoctl *g_ioctl = nullptr;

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

}  // namespace vornhw
