#include <termios.h>

#include <cstring>

#include <vlibc/conf.h>
#include <vlibc/err.h>

int VLIBCSerialPortInit(int fd) {
    if (fd < 0) {
        VLIBC_ERR_SET(ERR_BAD_PARAM);
        return -1;
    }
    struct termios tio;
    if (::tcgetattr(fd, &tio) != 0)
        std::memset(&tio, 0, sizeof tio);
    ::cfsetispeed(&tio, B9600);
    ::cfsetospeed(&tio, B9600);
    tio.c_cflag &= ~(CSIZE | CSTOPB | PARENB | CRTSCTS);
    tio.c_cflag |= CS8 | CREAD | CLOCAL;
    tio.c_lflag = 0;
    // Input and output flags and the control characters stay as they were.
    ::tcsetattr(fd, TCSANOW, &tio);
    return 0;
}
