#include <vlibc/err.h>
#include <vornhw/nvme.h>

int VORNNVMeIdentifyCtrlGet(const char *szDevice, unsigned char *pBuf) {
    if (!szDevice || !pBuf) {
        VLIBC_LOG_ERR("Incorrect parameter");
        return -1;
    }
    if (VORNNVMeCmdRawBinaryGet(szDevice, VORN_NVME_ID_CTRL, pBuf, VORN_NVME_ID_CTRL_SIZE) != 0) {
        VLIBC_LOG_ERR("Get raw data from %s failed", szDevice);
        return -1;
    }
    return 0;
}
