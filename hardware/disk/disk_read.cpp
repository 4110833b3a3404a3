#include "disk_read.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "internal/vlibi_file.h"

namespace vornhw {

LineRead FirstLineRead(const char *path, char *buf, int cb) {
    if (cb <= 0)
        return LineRead::kNoLine;
    buf[0] = '\0';
    vlibi::UniqueFd fd(::open(path, O_RDONLY | O_CLOEXEC));
    if (!fd)
        return LineRead::kNoFile;
    ssize_t got;
    do {
        got = ::read(fd.Get(), buf, static_cast<size_t>(cb - 1));
    } while (got < 0 && errno == EINTR);
    if (got <= 0)
        return LineRead::kNoLine;
    buf[got] = '\0';
    if (char *lf = std::strchr(buf, '\n'))
        lf[1] = '\0';
    return LineRead::kOk;
}

std::string_view Trimmed(std::string_view text) {
    constexpr std::string_view kBlanks = " \t\r\n";
    const size_t first = text.find_first_not_of(kBlanks);
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

}  // namespace vornhw
