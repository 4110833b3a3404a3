#include <vlibc/err.h>
#include <vornhw/disk.h>

int DiskPortToContainer(int portType, int *pContainer) {
    int container = 0;
    switch (portType) {
        case DISK_PORT_INTERNAL:
            container = DISK_CONTAINER_INTERNAL;
            break;
        case DISK_PORT_ESATA:
            container = DISK_CONTAINER_ESATA;
            break;
        case DISK_PORT_EUNIT:
            container = DISK_CONTAINER_EUNIT;
            break;
        case DISK_PORT_USB:
        case DISK_PORT_SD:
        case DISK_PORT_MMC:
            container = DISK_CONTAINER_USB;
            break;
        case DISK_PORT_CACHE:
            container = DISK_CONTAINER_CACHE;
            break;
        case DISK_PORT_SYSTEM:
            container = DISK_CONTAINER_SYSTEM;
            break;
        default:
            VLIBC_LOG(LOG_DEBUG, "Unknown diskType");
            return -1;
    }
    if (!pContainer)
        return -1;
    *pContainer = container;
    return 0;
}
