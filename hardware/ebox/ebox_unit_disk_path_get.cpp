#include <syslog.h>

#include <algorithm>
#include <cstddef>
#include <cstring>

#include <vlibc/err.h>
#include <vornhw/ebox_unit.h>

#include "ebox/ebox_internal.h"

namespace {

// Appends `text` to the string in buf, cut so that it and its NUL fit cb.
void AppendCut(char *buf, size_t cb, const char *text) {
    size_t used = strnlen(buf, cb);
    if (used == cb) {
        used = cb - 1;
        buf[used] = '\0';
    }
    const size_t room = cb - 1 - used;
    const size_t length = std::min(std::strlen(text), room);
    std::memcpy(buf + used, text, length);
    buf[used + length] = '\0';
}

}  // namespace

int VORNEBoxUnitDiskPathGet(EBOX_HANDLE *unit, char *buf, int cb) {
    if (!buf || cb < vornhw::ebox::kListBuf || !unit)
        return 0;
    const auto size = static_cast<size_t>(cb);
    bool first = true;
    for (EBOX_HANDLE *chip = unit->next; chip; chip = chip->next) {
        if (!chip->DiskPathGet)
            continue;
        // The chip's own operation takes no less than a whole device list.
        char list[vornhw::ebox::kListBuf] = {};
        if (!chip->DiskPathGet(chip, list, sizeof list)) {
            VLIBC_LOG_ERR("Failed to get disk path of Host %u", chip->unitNumber);
            return 0;
        }
        // The lists of two chips stay two lists, not one run-together path.
        if (!first)
            AppendCut(buf, size, ",");
        AppendCut(buf, size, list);
        first = false;
    }
    return 1;
}
