#include <fcntl.h>

#include <cstring>
#include <string>
#include <string_view>

#include <vlibc/err.h>
#include <vlibc/file.h>
#include <vlibc/list.h>
#include <vornhw/disk.h>

#include "internal/vlibi_file.h"
#include "internal/vlibi_list.h"

namespace {

constexpr char kHostDir[] = "/sys/class/scsi_host/";
constexpr int kListBuf = 256;
// Names longer than this end the walk: no device of a unit has one.
constexpr size_t kNameMax = 15;

// The device names of one host's "vorn_device_list" ("/dev/sdfa,/dev/sdfb"),
// up to the first item that is not "/dev/" and letters followed by a comma.
template <class Take>
void WalkDeviceList(std::string_view list, Take take) {
    while (list.starts_with("/dev/")) {
        list.remove_prefix(5);
        size_t letters = 0;
        while (letters < list.size() && ((list[letters] >= 'a' && list[letters] <= 'z') ||
                                         (list[letters] >= 'A' && list[letters] <= 'Z')))
            ++letters;
        if (letters == 0 || letters > kNameMax)
            return;
        if (!take(list.substr(0, letters)))
            return;
        list.remove_prefix(letters);
        if (!list.starts_with(','))
            return;
        list.remove_prefix(1);
    }
}

bool OpensReadWrite(std::string_view name) {
    const std::string path = "/dev/" + std::string(name);
    vlibi::UniqueFd fd(::open(path.c_str(), O_RDWR | O_CLOEXEC));
    return static_cast<bool>(fd);
}

}  // namespace

int EunitDiskEnum(int checkOpen, char *szBuf, int cbBuf) {
    if (!szBuf || cbBuf <= 0) {
        VLIBC_ERR_SET(ERR_BAD_PARAM);
        return -1;
    }
    std::memset(szBuf, 0, static_cast<size_t>(cbBuf));
    vlibi::UniqueList hosts;
    if (!hosts || VLIBCFileEnumDir(kHostDir, "host", hosts.Address(),
                                   VLIBC_ENUM_DIRS | VLIBC_MATCH_PREFIX) < 0)
        return -1;
    VLIBCSzListSort(hosts.Get(), SZ_LIST_SORTED);

    size_t length = 0;
    bool appended = false;
    bool overflow = false;
    for (int i = 0; i < hosts.Get()->nItem && !overflow; ++i) {
        const std::string info =
            std::string(kHostDir) + VLIBCSzListGet(hosts.Get(), i) + "/vorn_pm_info";
        char list[kListBuf];
        if (VLIBCFileGetKeyValue(info.c_str(), "vorn_device_list", list, sizeof list, 0) <= 0)
            continue;
        WalkDeviceList(list, [&](std::string_view name) {
            if (checkOpen && !OpensReadWrite(name))
                return true;
            // The name, its blank and the terminator must fit.
            if (length + name.size() + 2 > static_cast<size_t>(cbBuf)) {
                overflow = true;
                return false;
            }
            std::memcpy(szBuf + length, name.data(), name.size());
            length += name.size();
            szBuf[length++] = ' ';
            appended = true;
            return true;
        });
    }
    if (overflow) {
        VLIBC_ERR_SET(ERR_EUNIT_ENUM);
        return -1;
    }
    return appended ? 0 : -1;
}
