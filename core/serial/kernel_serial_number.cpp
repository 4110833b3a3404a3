#include <vlibc/err.h>
#include <vlibc/serial.h>

#include "internal/vlibi_serial.h"

int VORNKernelSerialNumberRead(char *buf, int size, int which) {
    if (!buf || size <= 0) {
        VLIBC_ERR_SET(ERR_BAD_PARAM);
        return -1;
    }
    static constexpr const char *kFiles[] = {"/proc/sys/kernel/vorn_serial",
                                             "/proc/sys/kernel/vorn_custom_serial"};
    if (which != 0 && which != 1)
        return -1;
    return vlibi::ReadSerialFile(kFiles[which], buf, size) == vlibi::SerialRead::kDone ? 0 : -1;
}

int VORNKernelSerialNumberGet(char *buf, int size) {
    return VORNKernelSerialNumberRead(buf, size, 0);
}

int VORNKernelCustomSerialNumberGet(char *buf, int size) {
    return VORNKernelSerialNumberRead(buf, size, 1);
}
