#include <cstdio>
#include <memory>

#include <vlibc/err.h>
#include <vlibc/proc.h>
#include <vornhw/disk_status.h>

#include "disk_sct_dump.h"

int DiskSctTemperatureGet(const char *szDevice) {
    if (!szDevice) {
        VLIBC_ERR_SET(ERR_BAD_PARAM);
        return -1;
    }
    if (DiskSctCmdSupportGet(szDevice) == 0)
        return -1;
    // ATA PASS-THROUGH(16), PIO data-in, READ LOG EXT of log 0xE0 (SCT
    // command and status), one sector.
    FILE *fp =
        VLIBCPopen(SZ_SG_RAW_TOOL, "r", "-r", "512", szDevice, "85", "08", "0e", "00", "00", "00",
                   "01", "00", "e0", "00", "00", "00", "00", "00", "2f", "00", nullptr);
    if (!fp) {
        VLIBC_ERR_SET(ERR_OPEN);
        return -1;
    }
    int temperature = DiskSctStatusDumpParse(fp);
    if (temperature > 100)
        temperature = -1;
    if (vornhw::ToolPipeClose(fp) != 0)
        return -1;
    return temperature;
}
