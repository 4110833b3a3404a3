#include <fcntl.h>
#include <unistd.h>

#include <cstring>

#include <vlibc/err.h>
#include <vornha/ha.h>

#include "ha_log.h"
#include "ha_priority_raise.h"
#include "internal/vlibi_file.h"

namespace {

constexpr char kSerial[] = "/proc/sys/kernel/vorn_serial";
constexpr char kCustomSerial[] = "/proc/sys/kernel/vorn_custom_serial";
constexpr size_t kKernelSerialMax = 36;

// The box's own serial from the kernel: at most 35 characters, one trailing
// line feed removed. 0, or -1.
int KernelSerial(bool custom, char text[kKernelSerialMax]) {
    vlibi::UniqueFd fd(::open(custom ? kCustomSerial : kSerial, O_RDONLY | O_CLOEXEC));
    if (!fd || ::read(fd.Get(), text, kKernelSerialMax) < 0) {
        HA_LOG_ERR("Failed to get serial number");
        return -1;
    }
    text[kKernelSerialMax - 1] = '\0';
    const size_t length = std::strlen(text);
    if (length > 0 && text[length - 1] == '\n')
        text[length - 1] = '\0';
    return 0;
}

}  // namespace

int HAGetSn(int custom, char *buf, int len) {
    return vornha::WithRaisedPriority([&] {
        // A negative length would be taken for a huge buffer below.
        if (!buf || len <= 0) {
            HA_LOG_EINVAL();
            return -1;
        }
        if (HAConfGet(custom ? HA_CONF_SN_CUSTOM : HA_CONF_SN, 0, buf, len) >= 0)
            return 0;
        HA_LOG_ERR("Failed to get HA serial number from conf.");
        char text[kKernelSerialMax] = {};
        if (KernelSerial(custom != 0, text) != 0)
            return -1;
        const size_t length = std::strlen(text);
        if (length < static_cast<size_t>(len)) {
            std::memcpy(buf, text, length + 1);
        } else {
            std::memset(buf, 0, static_cast<size_t>(len));
            VLIBC_ERR_SET(ERR_BAD_PARAM);
        }
        return 0;
    });
}
