#include <vlibc/err.h>
#include <vornhw/disk.h>

int DiskContainerGet(const char *szDevice, int *pContainer) {
    if (!szDevice || !pContainer) {
        VLIBC_LOG_ERR("bad paramters");
        return -1;
    }
    return DiskPortToContainer(DiskPortTypeGet(szDevice), pContainer);
}
