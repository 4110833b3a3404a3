#include <cstdio>
#include <string_view>

#include <vlibc/list.h>
#include <vornhw/ebox.h>

#include "ebox/ebox_internal.h"

namespace {

using namespace vornhw::ebox;

// The units as they are now; the list goes with the call.
int NameFromFreshUnits(const char *diskPath, char *out, int cbOut) {
    EBOX_HOST_INFO *list = nullptr;
    const int units = VORNEBoxHostInfoEnum(&list);
    const int position = units > 0 ? VORNEBoxUnitNameFind(diskPath, out, cbOut, list) : -1;
    VORNEBoxHostInfoFree(list);
    return position;
}

}  // namespace

int VORNEBoxUnitNameFind(const char *diskPath, char *out, int cbOut, EBOX_HOST_INFO *units) {
    // A negative size would let the copy run past the caller's buffer.
    if (!diskPath || !out || !units || cbOut < 0)
        return -1;
    for (EBOX_HOST_INFO *unit = units; unit; unit = unit->next) {
        const int position = unit->deviceList ? VLIBCSzListFind(unit->deviceList, diskPath) : -1;
        if (position < 0)
            continue;
        const char *display =
            unit->handle.UniqueGet ? unit->handle.UniqueGet(&unit->handle) : kUnknown;
        char name[kKeyBuf];
        std::snprintf(name, sizeof name, "%s-%u", display, static_cast<unsigned>(unit->unitIndex));
        std::string_view shown(name);
        if (shown.starts_with(kMakerPrefix))
            shown.remove_prefix(kMakerPrefix.size());
        std::snprintf(out, static_cast<size_t>(cbOut), "%s", shown.data());
        return position;
    }
    return -1;
}

int VORNEBoxDiskUnitNameGet(const char *diskPath, char *out, int cbOut) {
    if (!diskPath || !out || VORNEBoxIsSupported() != 1)
        return -1;
    return NameFromFreshUnits(diskPath, out, cbOut);
}

int VORNEBoxDiskUnitNameGetNoCheck(const char *diskPath, char *out, int cbOut) {
    if (!diskPath || !out)
        return -1;
    return NameFromFreshUnits(diskPath, out, cbOut);
}
