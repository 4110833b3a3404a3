#include <cstdint>

#include <vornhw/board.h>
#include <vornhw/device_io.h>
#include <vornhw/ebox.h>

#include "internal/vlibi_file.h"

namespace {

// Only ever goes from 0 to 1: a negative answer is asked again next time.
int g_supported = 0;

}  // namespace

int VORNEBoxIsSupported() {
    if (g_supported == 1)
        return 1;
    vlibi::UniqueFd fd(VORNBiosDevOpen());
    if (!fd)
        return g_supported;
    int32_t answer = 0;
    if (vornhw::DevIoctl(fd.Get(), VORN_IOCTL_EBOX_SUPPORT, &answer) >= 0 && answer != 0 &&
        answer != 3)
        g_supported = 1;
    return g_supported;
}
