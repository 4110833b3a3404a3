// The fields of the identify-controller data that the NVMe readers use.
#pragma once

#include <syslog.h>

#include <array>
#include <cstddef>
#include <cstdio>
#include <string>

#include <vornhw/nvme.h>

namespace vornhw::nvme {

inline constexpr size_t kVendorId = 0;
inline constexpr size_t kSubsystemVendorId = 2;
inline constexpr size_t kSerial = 4, kSerialSize = 20;
inline constexpr size_t kModel = 24, kModelSize = 40;
inline constexpr size_t kFirmware = 64, kFirmwareSize = 8;

using IdentifyPage = std::array<unsigned char, VORN_NVME_ID_CTRL_SIZE>;

// The controller's identify page into `page`; a failure is logged with the
// caller's file and line. False then.
inline bool IdentifyController(const char *device, IdentifyPage &page, const char *file, int line) {
    if (VORNNVMeIdentifyCtrlGet(device, page.data()) == 0)
        return true;
    syslog(LOG_ERR, "%s:%d Fail to identify NVMe controllor", file, line);
    return false;
}

// A text field as the drive gives it (trailing blanks kept), cut at a NUL.
inline std::string Field(const IdentifyPage &page, size_t offset, size_t size) {
    std::string text(reinterpret_cast<const char *>(page.data() + offset), size);
    return text.substr(0, text.find('\0'));
}

inline unsigned Le16(const IdentifyPage &page, size_t offset) {
    return page[offset] | static_cast<unsigned>(page[offset + 1]) << 8;
}

inline void CopyOut(const std::string &text, char *buf, int cb) {
    std::snprintf(buf, static_cast<size_t>(cb), "%s", text.c_str());
}

}  // namespace vornhw::nvme
