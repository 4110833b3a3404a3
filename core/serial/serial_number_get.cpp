#include <vlibc/conf.h>
#include <vlibc/serial.h>
#include <vornha/ha.h>

int VORNIsContainerEdition() {
    return 0;
}

// Both nodes of a running pair answer with the pair's serial, also on a
// dual-head box.
int VORNSerialNumberGet(char *buf, int size) {
    if (HAIsRunning())
        return HAGetSn(0, buf, size);
    if (VLIBCConfSupportDualHead())
        return -1;
    if (VORNIsContainerEdition() == 1)
        return VORNDzemSerialNumberGet(buf, size);
    return VORNKernelSerialNumberRead(buf, size, 0);
}

int VORNCustomSerialNumberGet(char *buf, int size) {
    if (HAIsRunning())
        return HAGetSn(1, buf, size);
    if (VLIBCConfSupportDualHead())
        return -1;
    return VORNKernelSerialNumberRead(buf, size, 1);
}
