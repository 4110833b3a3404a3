#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>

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

UniqueFd CksumOpenScratch(bool write) {
    int flags = O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | (write ? O_WRONLY | O_CREAT : O_RDONLY);
    UniqueFd fd(::open(kCksumScratchPath, flags, 0600));
    struct stat st {};
    if (!fd || ::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode))
        return UniqueFd();
    if (write && ::ftruncate(fd.Get(), 0) != 0)
        return UniqueFd();
    return fd;
}

}  // namespace vlibi
