#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>

#include <vlibc/err.h>

#include "internal/vlibi_cksum.h"
#include "internal/vlibi_scan.h"

namespace vlibi {

namespace {

// A line's text ends at its line feed or at a NUL.
constexpr std::string_view kTextEnd("\n\0", 2);

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

}  // namespace

CksumFields::CksumFields(std::string_view line)
    : rest_(line.substr(0, line.find_first_of(kTextEnd))) {}

bool CksumFields::Next(size_t max, std::string_view &field) {
    size_t start = 0;
    while (start < rest_.size() && IsBlank(rest_[start]))
        ++start;
    size_t end = start;
    while (end < rest_.size() && !IsBlank(rest_[end]))
        ++end;
    field = rest_.substr(start, end - start);
    rest_.remove_prefix(end);
    return !field.empty() && field.size() <= max;
}

bool CksumNumber(std::string_view text, int64_t &value) {
    // A "+" as the sign of a positive number, as the tool may write it.
    if (text.starts_with('+') && !text.substr(1).starts_with('-'))
        text.remove_prefix(1);
    const std::optional<int64_t> number = vlibi::ParseNumber<int64_t>(text);
    if (number)
        value = *number;
    return number.has_value();
}

UniqueFd CksumCreateScratch() {
    UniqueFd fd(CreateAfresh(kCksumScratchPath, O_RDWR, 0600));
    // The umask never widens it, but may narrow it below what is ours to read.
    if (fd && ::fchmod(fd.Get(), 0600) != 0)
        fd.Reset();
    return fd;
}

UniqueFd CksumOpenScratch() {
    UniqueFd fd(::open(kCksumScratchPath, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat st {};
    if (!fd || ::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != 0 ||
        st.st_nlink != 1)
        return UniqueFd();
    return fd;
}

int CksumScratchCompare(int fd, std::string_view crc, std::string_view size) {
    // One byte more than a line may hold tells an over-long first line.
    char buf[kCksumLineMax + 1];
    size_t got = 0;
    while (got < sizeof buf) {
        const ssize_t n = ::pread(fd, buf + got, sizeof buf - got, static_cast<off_t>(got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return static_cast<int>(ERR_OPEN);
        if (n == 0)
            break;
        got += static_cast<size_t>(n);
    }
    std::string_view text(buf, got);
    const size_t lf = text.find('\n');
    const std::string_view line = lf == std::string_view::npos ? text : text.substr(0, lf + 1);
    if (line.empty() || line.size() > kCksumLineMax)
        return static_cast<int>(ERR_MISMATCH);
    // The tool prints the numbers without padding, so text equality is what
    // "the same output" means: a listed "042" never matches "42".
    CksumFields fields(line);
    std::string_view got_crc;
    std::string_view got_size;
    if (!fields.Next(kCksumFieldMax, got_crc) || !fields.Next(kCksumFieldMax, got_size) ||
        got_crc != crc || got_size != size)
        return static_cast<int>(ERR_MISMATCH);
    return 0;
}

}  // namespace vlibi
