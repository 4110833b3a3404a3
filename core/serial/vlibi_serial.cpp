#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

#include <vlibc/err.h>

#include "internal/vlibi_file.h"
#include "internal/vlibi_serial.h"

namespace vlibi {

namespace {

constexpr size_t kSerialMax = 35;

}  // namespace

SerialRead ReadSerialFile(const char *path, char *buf, int size) {
    UniqueFd fd(::open(path, O_RDONLY | O_CLOEXEC));
    if (!fd)
        return SerialRead::kOpenFailed;
    char text[kSerialMax + 1] = {};
    const ssize_t n = vlibi::ReadUpTo(fd.Get(), text, kSerialMax);
    if (n < 0)
        return SerialRead::kReadFailed;
    const size_t got = static_cast<size_t>(n);
    std::string_view serial(text, ::strnlen(text, got));
    if (!serial.empty() && serial.back() == '\n')
        serial.remove_suffix(1);
    const size_t room = static_cast<size_t>(size);
    if (serial.size() >= room) {
        std::memset(buf, 0, room);
        VLIBC_ERR_SET(ERR_BAD_PARAM);
        return SerialRead::kDone;
    }
    std::memcpy(buf, serial.data(), serial.size());
    buf[serial.size()] = '\0';
    return SerialRead::kDone;
}

}  // namespace vlibi
