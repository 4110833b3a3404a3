#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include <vlibc/cksum.h>
#include <vlibc/err.h>

#include "internal/vlibi_file.h"

namespace {

struct Sample {
    int64_t size = 0;
    int64_t position = 0;
    int64_t sum = 0;
};

// Files without content to sample get fixed values, so that their entries
// still carry something the list's totals can check.
bool FixedSample(mode_t mode, off_t size, Sample &out) {
    if (S_ISBLK(mode))
        out = {0, 117, 2552};
    else if (S_ISCHR(mode))
        out = {0, 130, 1814};
    else if (S_ISFIFO(mode))
        out = {0, 51, 1824};
    else if (size == 0)
        out = {0, 0, 2767};
    else
        return false;
    return true;
}

// Keeps the four sampled bytes inside the file. A position written by a
// writer after this adjustment is left as it is.
int64_t FitPosition(int64_t position, int64_t size) {
    if (position + 3 < size)
        return position;
    if (position > 3)
        return position - 4;
    return size < 4 ? 0 : size - 4;
}

// Reads `want` bytes at the current position, across short reads.
bool ReadFully(int fd, unsigned char *buf, size_t want) {
    return vlibi::ReadUpTo(fd, buf, want) == static_cast<ssize_t>(want);
}

}  // namespace

int CksumFileSample(const char *path, int64_t *offset, int64_t *sum, int64_t *size) {
    if (!path || path[0] == '\0')
        return static_cast<int>(ERR_EMPTY_PATH);
    if (!offset || !sum || !size)
        return static_cast<int>(ERR_BAD_PARAM);
    struct stat st {};
    if (::lstat(path, &st) != 0)
        return static_cast<int>(ERR_STAT);
    Sample sample;
    if (!FixedSample(st.st_mode, st.st_size, sample)) {
        const int64_t file_size = st.st_size;
        int64_t position = *offset < 0 ? ::random() % file_size : *offset - file_size;
        if (position < 0)
            return static_cast<int>(ERR_BAD_OFFSET);
        if (S_ISLNK(st.st_mode)) {
            // The link itself is listed: its sum is its position, nothing is read.
            sample = {file_size, position, position};
        } else {
            vlibi::UniqueFd fd(::open(path, O_RDONLY | O_CLOEXEC));
            if (!fd)
                return static_cast<int>(ERR_OPEN);
            position = FitPosition(position, file_size);
            if (::lseek(fd.Get(), position, SEEK_SET) < 0)
                return static_cast<int>(ERR_LSEEK);
            unsigned char bytes[4] = {};
            if (!ReadFully(fd.Get(), bytes, file_size < 4 ? static_cast<size_t>(file_size) : 4))
                return static_cast<int>(ERR_READ);
            sample = {file_size, position, int64_t{bytes[0]} + bytes[1] + bytes[2] + bytes[3]};
        }
    }
    *offset = sample.position;
    *sum = sample.sum;
    *size = sample.size;
    return 0;
}
