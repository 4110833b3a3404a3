#include <vornhw/disk_info.h>

#include "disk_read.h"

int DiskIsMv1475Driver(const char *szDevice) {
    return vornhw::DiskSataDriverIs(szDevice, "mv14xx\n");
}
