// The disk-name parsers on arbitrary names and buffer sizes: what they
// write stays inside the buffer, is terminated, and is a piece of the name.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include <vornhw/disk.h>
#include <vornhw/nvme.h>

namespace {

void Check(bool ok) {
    if (!ok)
        std::abort();
}

// A buffer of exactly `size` bytes, so that the sanitizer sees every overrun.
std::unique_ptr<char[]> Buffer(int size) {
    auto buf = std::make_unique<char[]>(static_cast<size_t>(size));
    std::memset(buf.get(), 'x', static_cast<size_t>(size));
    return buf;
}

bool TerminatedPrefix(const char *out, int size, std::string_view of) {
    const void *nul = std::memchr(out, '\0', static_cast<size_t>(size));
    return nul && of.starts_with(std::string_view(out));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1)
        return 0;
    const int cb = 1 + data[0] % 64;
    const std::string name(reinterpret_cast<const char *>(data + 1), size - 1);
    const std::string_view text(name.c_str());  // up to the first NUL, as the C callers see it

    auto disk = Buffer(cb);
    // The number is read as "%d" reads it (a sign included).
    DiskPartitionNumGet(name.c_str(), disk.get(), cb);
    Check(TerminatedPrefix(disk.get(), cb, text));

    auto whole = Buffer(cb);
    if (DiskPartitionNumRemove(name.c_str(), whole.get(), cb) == 0)
        Check(TerminatedPrefix(whole.get(), cb, text));

    const int index = DiskLetterIndexGet(name.c_str());
    Check(index >= -1);

    auto dev = Buffer(cb);
    if (VORNNVMeDevNameGet(name.c_str(), dev.get(), cb) == 0) {
        const std::string_view rest = text.starts_with("/dev/") ? text.substr(5) : text;
        Check(TerminatedPrefix(dev.get(), cb, rest));
    }
    auto prefixed = Buffer(cb);
    Check(VORNNVMeDevPrefixAdd(name.c_str(), prefixed.get(), cb) == 0);
    Check(std::memchr(prefixed.get(), '\0', static_cast<size_t>(cb)) != nullptr);
    return 0;
}
