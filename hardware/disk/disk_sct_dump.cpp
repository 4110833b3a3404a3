#include <climits>
#include <cstdlib>
#include <cstring>

#include <vlibc/proc.h>
#include <vornhw/disk_status.h>

#include "disk_sct_dump.h"

namespace {

constexpr int kLine = 256;

// The leading hexadecimal numbers of a line as consecutive "%x" conversions
// read them (at most `max`): how many were read.
size_t HexNumbers(const char *line, unsigned long *out, size_t max) {
    size_t n = 0;
    for (const char *p = line; n < max; ++n) {
        char *end = nullptr;
        out[n] = std::strtoul(p, &end, 16);
        if (end == p)
            break;
        p = end;
    }
    return n;
}

}  // namespace

// The dump gives 16 bytes a line after the line's offset: byte 200 is the
// ninth byte of the line at 0xC0, the first line above 0xB8.
int DiskSctStatusDumpParse(FILE *fp) {
    char line[kLine];
    while (fp && VLIBCProcFgets(line, sizeof line, fp)) {
        unsigned long numbers[10];
        const size_t n = HexNumbers(line, numbers, 10);
        if (n == 0 || numbers[0] <= 0xB8)
            continue;
        if (n < 10)
            return -1;
        return numbers[9] > INT_MAX ? INT_MAX : static_cast<int>(numbers[9]);
    }
    return -1;
}

// Below its heading the dump gives 8 words a line after the word offset:
// word 206 is the seventh word of the line at 200 (0xC8), the first above 0xC6.
int DiskSctIdentifyDumpParse(FILE *fp) {
    char line[kLine];
    bool identify = false;
    while (fp && VLIBCProcFgets(line, sizeof line, fp)) {
        if (!identify) {
            identify = std::strstr(line, "Response for IDENTIFY DEVICE ATA") != nullptr;
            continue;
        }
        unsigned long numbers[8];
        const size_t n = HexNumbers(line, numbers, 8);
        if (n == 0 || numbers[0] <= 0xC6)
            continue;
        return n == 8 ? static_cast<int>(numbers[7] & 1) : 0;
    }
    return 0;
}

namespace vornhw {

int ToolPipeClose(FILE *fp) {
    char rest[4096];
    while (std::fread(rest, 1, sizeof rest, fp) > 0) {
    }
    return VLIBCPclose(fp);
}

}  // namespace vornhw
