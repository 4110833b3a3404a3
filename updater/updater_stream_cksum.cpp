#include "updater_stream_cksum.h"

#include <libdeflate.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <new>

namespace updt {

namespace {

// Small enough to stay in the CPU cache between the copy and the CRC.
constexpr size_t kBlockSize = size_t{256} << 10;
// At most this much per call, so that the caller still notices the writer's end.
constexpr size_t kBlocksPerCall = 64;

}  // namespace

GrowingFileCksum::GrowingFileCksum(vlibi::UniqueFd fd)
    : fd_(std::move(fd)), block_(vlibi::NewIoBlock(kBlockSize)) {
    failed_ = !fd_ || !block_;
}

size_t GrowingFileCksum::CatchUp() {
    size_t summed = 0;
    for (size_t i = 0; i < kBlocksPerCall && !failed_; ++i) {
        const ssize_t n = ::read(fd_.Get(), block_.get(), kBlockSize);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            failed_ = true;
        if (n <= 0)
            break;
        // The same CRC as the cksum tool's algorithm 3 (ISO 8802-3).
        crc_ = libdeflate_crc32(crc_, block_.get(), static_cast<size_t>(n));
        size_ += static_cast<uint64_t>(n);
        summed += static_cast<size_t>(n);
    }
    return summed;
}

std::optional<std::string> GrowingFileCksum::Line(const char *path, const char *name) {
    while (CatchUp() > 0) {
    }
    struct stat summed {};
    struct stat named {};
    if (failed_ || ::fstat(fd_.Get(), &summed) != 0 || ::stat(path, &named) != 0)
        return std::nullopt;
    if (summed.st_dev != named.st_dev || summed.st_ino != named.st_ino ||
        static_cast<uint64_t>(summed.st_size) != size_)
        return std::nullopt;
    return std::to_string(crc_) + ' ' + std::to_string(size_) + ' ' + name;
}

}  // namespace updt
