#include <vlibc/err.h>
#include <vornhw/nvme.h>

#include "nvme_identify.h"

using namespace vornhw::nvme;

int VORNNVMeDiskModelGet(const char *szDevice, char *szBuf, int cbBuf) {
    if (!szDevice || !szBuf || cbBuf <= 0) {
        VLIBC_LOG_ERR("Incorrect parameter");
        return -1;
    }
    IdentifyPage page{};
    if (!IdentifyController(szDevice, page, VORN_SOURCE_FILE, __LINE__))
        return -1;
    CopyOut(Field(page, kModel, kModelSize), szBuf, cbBuf);
    return 0;
}
