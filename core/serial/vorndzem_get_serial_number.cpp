#include <vlibc/err.h>
#include <vlibc/serial.h>

#include "internal/vlibi_serial.h"

int VORNDzemSerialNumberGet(char *szSerial, int cbSize) {
    VLIBC_CHECK_ARG(((void *)0) != szSerial, -1);
    VLIBC_CHECK_ARG(0 < cbSize, -1);
    switch (vlibi::ReadSerialFile("/usr/vorn/etc/vorndzem/serial", szSerial, cbSize)) {
        case vlibi::SerialRead::kDone:
            return 0;
        case vlibi::SerialRead::kOpenFailed:
            VLIBC_ERR_SET(ERR_OPEN);
            return -1;
        case vlibi::SerialRead::kReadFailed:
            break;
    }
    VLIBC_ERR_SET(ERR_READ);
    return -1;
}
