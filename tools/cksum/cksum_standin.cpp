// cksum-standin: the appliance's "/usr/bin/cksum" for the sandbox and the
// main-job command. Only algorithm 3 is offered: for each file it prints
// "CRC size name", CRC being the ISO 8802-3 CRC-32 in decimal, as the
// appliance's tool prints it. The checksum list verification reads these two
// numbers back as text, so they carry no padding or leading zeros.
//
// It reads every byte of multi-GiB archives, so it reads in large blocks and
// leaves the CRC to libdeflate's carry-less multiplication code.
#include <fcntl.h>
#include <libdeflate.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <semaphore>
#include <string_view>
#include <system_error>
#include <thread>

#include "vlibi_file.h"

namespace {

// Large enough that system calls cost nothing next to the CRC, small enough
// that a block is still in the CPU cache when the CRC reads it.
constexpr size_t kBlockSize = size_t{1} << 20;
constexpr size_t kSlots = 4;
// Below this a second thread costs more than it saves.
constexpr off_t kReadAheadMinSize = static_cast<off_t>(kSlots * kBlockSize);

const char *g_program = "cksum";

struct Sum {
    uint32_t crc = 0;
    uint64_t size = 0;
    int err = 0;  // errno of a failed read
};

// One block: its length, 0 at the end, or -errno.
ssize_t ReadBlock(int fd, unsigned char *block) {
    for (;;) {
        ssize_t n = read(fd, block, kBlockSize);
        if (n >= 0)
            return n;
        if (errno != EINTR)
            return -errno;
    }
}

// Folds one ReadBlock result into the sum; false when the stream is done.
bool Add(Sum &sum, const unsigned char *block, ssize_t n) {
    if (n <= 0) {
        sum.err = static_cast<int>(-n);
        return false;
    }
    sum.crc = libdeflate_crc32(sum.crc, block, static_cast<size_t>(n));
    sum.size += static_cast<uint64_t>(n);
    return true;
}

Sum SumInline(int fd, unsigned char *block) {
    Sum sum;
    while (Add(sum, block, ReadBlock(fd, block))) {
    }
    return sum;
}

// Copying a block out of the page cache costs about as much as its CRC, so a
// second thread reads the next blocks into a ring of slots while this one sums
// the earlier ones in file order. The reader stops after the block that ends
// the stream, which is the last one summed, so joining it never waits long.
Sum SumWithReadAhead(int fd, unsigned char *slots) {
    ssize_t lengths[kSlots] = {};
    std::counting_semaphore<kSlots> free_slots(kSlots);
    std::counting_semaphore<kSlots> filled(0);
    std::thread reader;
    try {
        reader = std::thread([&] {
            for (size_t i = 0;; i = (i + 1) % kSlots) {
                free_slots.acquire();
                lengths[i] = ReadBlock(fd, slots + i * kBlockSize);
                filled.release();
                if (lengths[i] <= 0)
                    return;
            }
        });
    } catch (const std::system_error &) {
        return SumInline(fd, slots);
    }
    Sum sum;
    for (size_t i = 0;; i = (i + 1) % kSlots) {
        filled.acquire();
        if (!Add(sum, slots + i * kBlockSize, lengths[i]))
            break;
        free_slots.release();
    }
    reader.join();
    return sum;
}

void Complain(const char *what, int err) {
    std::fprintf(stderr, "%s: %s: %s\n", g_program, what, std::strerror(err));
}

bool SumFile(const char *path, unsigned char *slots) {
    vlibi::UniqueFd fd(open(path, O_RDONLY | O_CLOEXEC));
    struct stat st {};
    if (!fd || fstat(fd.Get(), &st) != 0) {
        Complain(path, errno);
        return false;
    }
    // Only a hint for a deeper read-ahead; failing changes nothing.
    (void)posix_fadvise(fd.Get(), 0, 0, POSIX_FADV_SEQUENTIAL);
    bool large = S_ISREG(st.st_mode) && st.st_size >= kReadAheadMinSize;
    Sum sum = large ? SumWithReadAhead(fd.Get(), slots) : SumInline(fd.Get(), slots);
    if (sum.err != 0) {
        Complain(path, sum.err);
        return false;
    }
    std::printf("%" PRIu32 " %" PRIu64 " %s\n", sum.crc, sum.size, path);
    return true;
}

[[noreturn]] void Usage() {
    std::fprintf(stderr, "usage: %s -o 3 file ...\n", g_program);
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
    // Without -o the appliance's tool computes another CRC, which nothing here needs.
    if (!algorithm_given || optind >= argc)
        Usage();

    std::unique_ptr<unsigned char[]> slots(new (std::nothrow) unsigned char[kSlots * kBlockSize]);
    if (!slots) {
        Complain("buffer", ENOMEM);
        return 1;
    }
    int status = 0;
    for (int i = optind; i < argc; ++i)
        if (!SumFile(argv[i], slots.get()))
            status = 1;
    // A result that never reached the reader is a failure too (full disk, closed pipe).
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        Complain("standard output", errno);
        status = 1;
    }
    return status;
}
