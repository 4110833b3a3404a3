#include <vlibc/conf.h>
#include <vlibc/serial.h>

int VORNIsContainerEdition() {
    return 0;
}

int VORNSerialNumberGet(char *buf, int size) {
    if (VLIBCConfSupportDualHead())
        return -1;
    if (VORNIsContainerEdition() == 1)
        return VORNDzemSerialNumberGet(buf, size);
    return VORNKernelSerialNumberRead(buf, size, 0);
}

int VORNCustomSerialNumberGet(char *buf, int size) {
    if (VLIBCConfSupportDualHead())
        return -1;
    return VORNKernelSerialNumberRead(buf, size, 1);
}
