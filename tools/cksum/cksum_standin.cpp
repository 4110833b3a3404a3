// cksum-standin: the appliance's "/usr/bin/cksum" for the sandbox and the
// main-job command. Algorithm 3 and the default are offered: for each file it
// prints "CRC size name", CRC being the ISO 8802-3 CRC-32 in decimal with
// "-o 3", else the POSIX cksum CRC, as the appliance's tool prints them. The checksum list
// verification reads these two numbers back as text, so they carry no padding or leading zeros.
//
// It reads every byte of multi-GiB archives. Copying a block out of the page
// cache costs about as much as its CRC (libdeflate's carry-less
// multiplication code), so a large file is summed in segments side by side,
// each thread reading and summing its own part into a page-aligned block,
// and the segments' CRCs are combined.
#include <fcntl.h>
#include <libdeflate.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "internal/vlibi_fd.h"
#include "internal/vlibi_memory.h"

namespace {

// Large enough that system calls cost nothing next to the CRC.
constexpr size_t kBlockSize = size_t{1} << 20;
// Below this a second thread costs more than it saves.
constexpr off_t kSegmentMinSize = static_cast<off_t>(8 * kBlockSize);
constexpr unsigned kMaxSegments = 4;

const char *g_program = "cksum";

// The POSIX cksum CRC, most significant bit first.
class PosixCrc {
  public:
    PosixCrc() {
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t crc = i << 24;
            for (int bit = 0; bit < 8; ++bit)
                crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
            table_[i] = crc;
        }
    }
    uint32_t Update(uint32_t crc, const unsigned char *data, size_t len) const {
        for (size_t i = 0; i < len; ++i)
            crc = (crc << 8) ^ table_[((crc >> 24) ^ data[i]) & 0xff];
        return crc;
    }
    // The length goes in last, least significant byte first, then the
    // complement.
    uint32_t Finish(uint32_t crc, uint64_t size) const {
        for (; size != 0; size >>= 8) {
            const unsigned char byte = static_cast<unsigned char>(size & 0xff);
            crc = Update(crc, &byte, 1);
        }
        return ~crc;
    }

  private:
    uint32_t table_[256];
};

struct Sum {
    uint32_t crc = 0;
    uint64_t size = 0;
    int err = 0;  // errno of a failed read
};

// One block: its length, 0 at the end, or -errno.
ssize_t ReadBlock(int fd, unsigned char *block, size_t want, std::optional<off_t> at) {
    for (;;) {
        ssize_t n = at ? pread(fd, block, want, *at) : read(fd, block, want);
        if (n >= 0)
            return n;
        if (errno != EINTR)
            return -errno;
    }
}

Sum SumStream(int fd, unsigned char *block) {
    Sum sum;
    for (;;) {
        const ssize_t n = ReadBlock(fd, block, kBlockSize, std::nullopt);
        if (n <= 0) {
            sum.err = static_cast<int>(-n);
            return sum;
        }
        sum.crc = libdeflate_crc32(sum.crc, block, static_cast<size_t>(n));
        sum.size += static_cast<uint64_t>(n);
    }
}

// The default algorithm, only as a stream: nothing reads large files with it.
Sum SumStreamPosix(int fd, unsigned char *block) {
    static const PosixCrc posix;
    Sum sum;
    for (;;) {
        const ssize_t n = ReadBlock(fd, block, kBlockSize, std::nullopt);
        if (n <= 0) {
            sum.err = static_cast<int>(-n);
            sum.crc = posix.Finish(sum.crc, sum.size);
            return sum;
        }
        sum.crc = posix.Update(sum.crc, block, static_cast<size_t>(n));
        sum.size += static_cast<uint64_t>(n);
    }
}

struct Segment {
    off_t offset = 0;
    off_t length = 0;
    uint32_t crc = 0;
    int err = 0;
    bool cut = false;  // the file ended early: it changed while being read
};

void SumSegment(int fd, Segment &segment) {
    vlibi::IoBlock block = vlibi::NewIoBlock(kBlockSize);
    if (!block) {
        segment.err = ENOMEM;
        return;
    }
    const off_t end = segment.offset + segment.length;
    for (off_t at = segment.offset; at < end;) {
        const size_t want = static_cast<size_t>(std::min<off_t>(kBlockSize, end - at));
        const ssize_t n = ReadBlock(fd, block.get(), want, at);
        if (n <= 0) {
            segment.err = static_cast<int>(-n);
            segment.cut = n == 0;
            return;
        }
        segment.crc = libdeflate_crc32(segment.crc, block.get(), static_cast<size_t>(n));
        at += n;
    }
}

unsigned UsableCpus() {
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) != 0)
        return 1;
    return static_cast<unsigned>(CPU_COUNT(&set));
}

// The sum of a regular file of `size` bytes in segments side by side; nothing
// when it cannot be done that way (one CPU, no threads, the file changed), so
// that the caller reads it as a stream.
std::optional<Sum> SumInSegments(int fd, off_t size) {
    const unsigned count = std::min(UsableCpus(), kMaxSegments);
    if (count < 2)
        return std::nullopt;
    const off_t blocks = (size + static_cast<off_t>(kBlockSize) - 1) / kBlockSize;
    const off_t per = (blocks + count - 1) / count * static_cast<off_t>(kBlockSize);
    std::vector<Segment> segments;
    for (off_t at = 0; at < size; at += per)
        segments.push_back({at, std::min(per, size - at)});
    std::vector<std::thread> helpers;
    bool started = true;
    try {
        for (size_t i = 1; i < segments.size(); ++i)
            helpers.emplace_back(SumSegment, fd, std::ref(segments[i]));
    } catch (const std::system_error &) {
        started = false;
    }
    if (started)
        SumSegment(fd, segments[0]);
    for (std::thread &helper : helpers)
        helper.join();
    if (!started)
        return std::nullopt;
    Sum sum;
    for (const Segment &segment : segments) {
        if (segment.cut)
            return std::nullopt;
        if (segment.err != 0) {
            sum.err = segment.err;
            return sum;
        }
        sum.crc = sum.size == 0
                      ? segment.crc
                      : static_cast<uint32_t>(crc32_combine(sum.crc, segment.crc, segment.length));
        sum.size += static_cast<uint64_t>(segment.length);
    }
    // A file that grew meanwhile is summed again as a stream, to its end.
    unsigned char probe;
    if (ReadBlock(fd, &probe, 1, size) != 0)
        return std::nullopt;
    return sum;
}

void Complain(const char *what, int err) {
    std::fprintf(stderr, "%s: %s: %s\n", g_program, what, std::strerror(err));
}

bool SumFile(const char *path, unsigned char *block, bool posix) {
    vlibi::UniqueFd fd(open(path, O_RDONLY | O_CLOEXEC));
    struct stat st {};
    if (!fd || fstat(fd.Get(), &st) != 0) {
        Complain(path, errno);
        return false;
    }
    // Only a hint for a deeper read-ahead; failing changes nothing.
    (void)posix_fadvise(fd.Get(), 0, 0, POSIX_FADV_SEQUENTIAL);
    std::optional<Sum> sum;
    if (posix)
        sum = SumStreamPosix(fd.Get(), block);
    else if (S_ISREG(st.st_mode) && st.st_size >= kSegmentMinSize)
        sum = SumInSegments(fd.Get(), st.st_size);
    if (!sum)
        sum = SumStream(fd.Get(), block);
    if (sum->err != 0) {
        Complain(path, sum->err);
        return false;
    }
    std::printf("%" PRIu32 " %" PRIu64 " %s\n", sum->crc, sum->size, path);
    return true;
}

[[noreturn]] void Usage() {
    std::fprintf(stderr, "usage: %s [-o 3] file ...\n", g_program);
    std::exit(1);
}

}  // namespace

int main(int argc, char **argv) {
    if (argc > 0 && argv[0][0] != '\0') {
        const char *slash = std::strrchr(argv[0], '/');
        g_program = slash ? slash + 1 : argv[0];
    }
    bool algorithm_given = false;
    int opt;
    while ((opt = getopt(argc, argv, "+o:")) != -1) {
        if (opt != 'o')
            Usage();
        if (std::string_view(optarg) != "3") {
            std::fprintf(stderr, "%s: unsupported algorithm: %s\n", g_program, optarg);
            Usage();
        }
        algorithm_given = true;
    }
    if (optind >= argc)
        Usage();

    vlibi::IoBlock block = vlibi::NewIoBlock(kBlockSize);
    if (!block) {
        Complain("buffer", ENOMEM);
        return 1;
    }
    int status = 0;
    for (int i = optind; i < argc; ++i)
        if (!SumFile(argv[i], block.get(), !algorithm_given))
            status = 1;
    // A result that never reached the reader is a failure too (full disk, closed pipe).
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        Complain("standard output", errno);
        status = 1;
    }
    return status;
}
