#include <time.h>

#include <vlibc/err.h>
#include <vornhw/board.h>
#include <vornhw/device_io.h>

#include "internal/vlibi_file.h"

namespace {

// Indexed by source bit + day index (0 previous day, 1 same, 2 next day).
constexpr uint8_t kWeekdayRotation[9] = {0x40, 0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x01};

// Seconds to add to local time to get UTC, daylight saving included.
long UtcOffsetSeconds() {
    ::tzset();
    const time_t now = ::time(nullptr);
    struct tm local {};
    ::localtime_r(&now, &local);
    long dst = 0;
    if (local.tm_isdst == 1) {
        local.tm_isdst = 0;
        dst = static_cast<long>(::mktime(&local) - now);
    }
    return ::timezone - dst;
}

VORN_POWER_ON_TIME ToUtc(const VORN_POWER_ON_TIME &entry, long offset) {
    const int offHours = static_cast<int>(offset / 3600);
    const int offMinutes = static_cast<int>((offset % 3600) / 60);
    const int minute = entry.minute + offMinutes;
    const int carry = minute < 0 ? -1 : (minute >= 60 ? 1 : 0);
    const int hour = entry.hour + carry + offHours + 24;
    const int dayIndex = hour / 24;
    VORN_POWER_ON_TIME out{};
    out.minute = static_cast<uint8_t>((minute + 60) % 60);
    out.hour = static_cast<uint8_t>(hour % 24);
    for (int bit = 0; bit < 7; ++bit) {
        if (entry.days & (1u << bit))
            out.days |= kWeekdayRotation[bit + dayIndex];
    }
    return out;
}

// Only times within a day convert: anything else would shift by more than
// one day.
bool EntriesValid(const VORN_AUTO_POWER_ON &schedule) {
    for (int i = 0; i < schedule.count; ++i) {
        if (schedule.rgEntry[i].minute > 59 || schedule.rgEntry[i].hour > 23)
            return false;
    }
    return true;
}

}  // namespace

int VORNAutoPowerOnToUtc(const VORN_AUTO_POWER_ON *pLocal, VORN_AUTO_POWER_ON *pUtc) {
    if (!pLocal || !pUtc) {
        VLIBC_ERR_SET(ERR_BAD_PARAM);
        return -1;
    }
    VLIBC_CHECK_ARG(0 <= pLocal->count && pLocal->count <= VORN_AUTO_POWER_ON_MAX, -1);
    VLIBC_CHECK_ARG(EntriesValid(*pLocal), -1);
    VORN_AUTO_POWER_ON converted{};
    converted.count = pLocal->count;
    converted.enabled = pLocal->enabled;
    const long offset = UtcOffsetSeconds();
    for (int i = 0; i < pLocal->count; ++i)
        converted.rgEntry[i] = ToUtc(pLocal->rgEntry[i], offset);
    *pUtc = converted;
    return 0;
}

int VORNAutoPowerOnHwSet(VORN_AUTO_POWER_ON *pSchedule) {
    if (!pSchedule) {
        VLIBC_ERR_SET(ERR_BAD_PARAM);
        return -1;
    }
    VLIBC_CHECK_ARG(0 <= pSchedule->count && pSchedule->count <= VORN_AUTO_POWER_ON_MAX, -1);
    VLIBC_CHECK_ARG(!pSchedule->enabled || EntriesValid(*pSchedule), -1);
    // The driver may write into the record it is handed.
    const bool enabled = pSchedule->enabled != 0;
    vlibi::UniqueFd fd(VORNBiosDevOpen());
    if (!fd)
        return -1;
    VORN_AUTO_POWER_ON converted{};
    VORN_AUTO_POWER_ON *record = pSchedule;
    if (enabled) {
        if (VORNAutoPowerOnToUtc(pSchedule, &converted) != 0)
            return -1;
        record = &converted;
    }
    if (vornhw::DevIoctl(fd.Get(), VORN_IOCTL_AUTO_POWER_ON_SET, record) < 0)
        return -1;
    VORNHwExternalControl(enabled ? 0x5700 : 0x5701, 0, nullptr, 3);
    return 0;
}
