#include <fcntl.h>
#include <syslog.h>

#include <bit>

#include <vlibc/err.h>
#include <vornhw/smart.h>

#include "internal/vlibi_fd.h"

namespace {

// Words of the values sector beyond the attribute flags that a big-endian
// host turns round.
constexpr int kSwappedWords[] = {364, 368, 375};

int TemperatureOf(const unsigned char *values, unsigned char id) {
    if (!values)
        return -1;
    for (int k = 0; k < SMART_ATTR_COUNT; ++k) {
        const unsigned char *entry = values + SMART_ATTR_OFFSET + k * SMART_ATTR_SIZE;
        if (entry[0] == id) {
            char text[16] = {};
            return static_cast<int>(SmartAttribRawValueParse(text, entry));
        }
    }
    return -1;
}

}  // namespace

int SmartIsBigEndian() {
    return std::endian::native == std::endian::big ? 1 : 0;
}

void SmartSwapWord(unsigned char *p) {
    const unsigned char first = p[0];
    p[0] = p[1];
    p[1] = first;
}

unsigned char SmartChecksum(const unsigned char *pSector) {
    unsigned char sum = 0;
    for (int k = 0; k < SMART_SECTOR_SIZE; ++k)
        sum = static_cast<unsigned char>(sum + pSector[k]);
    return sum;
}

int SmartValuesRead(const char *szDevice, int fd, unsigned char *pValues) {
    const SMART_COMMAND_INTERFACE command = SmartCommandInterfaceGet(szDevice);
    if (command == sas_command_interface)
        return -1;
    if (const int result = command(fd, SMART_CMD_READ_VALUES, pValues); result != 0)
        return result;
    if (SmartIsBigEndian()) {
        SmartSwapWord(pValues);
        for (int k = 0; k < SMART_ATTR_COUNT; ++k)
            SmartSwapWord(pValues + SMART_ATTR_OFFSET + k * SMART_ATTR_SIZE + 1);
        for (int offset : kSwappedWords)
            SmartSwapWord(pValues + offset);
    }
    return 0;
}

int SmartDataRead(const char *szDevice, unsigned char *pValues, unsigned char *pThresholds) {
    if (!szDevice || !pValues) {
        syslog(LOG_ERR, "%s(%d) Bad parameter", __func__, __LINE__);
        return -1;
    }
    vlibi::UniqueFd fd(::open(szDevice, O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!fd) {
        syslog(LOG_ERR, "%s(%d) open device %s fail", __func__, __LINE__, szDevice);
        return -1;
    }
    // One more try before the values count as unreadable.
    if (SmartValuesRead(szDevice, fd.Get(), pValues) != 0 &&
        SmartValuesRead(szDevice, fd.Get(), pValues) != 0) {
        syslog(LOG_ERR, "%s(%d) read value %s fail", __func__, __LINE__, szDevice);
        return -1;
    }
    if (!pThresholds)
        return 0;
    const SMART_COMMAND_INTERFACE command = SmartCommandInterfaceGet(szDevice);
    if (command == sas_command_interface ||
        command(fd.Get(), SMART_CMD_READ_THRESHOLDS, pThresholds) == -1 ||
        SmartChecksum(pThresholds) != 0) {
        syslog(LOG_ERR, "%s(%d) read threshhold %s fail", __func__, __LINE__, szDevice);
        return -1;
    }
    return 0;
}

int SmartTemperatureAttr194Get(const unsigned char *pValues) {
    return TemperatureOf(pValues, SMART_ATTR_TEMPERATURE);
}

int SmartTemperatureAttr190Get(const unsigned char *pValues) {
    return TemperatureOf(pValues, SMART_ATTR_AIRFLOW_TEMPERATURE);
}
