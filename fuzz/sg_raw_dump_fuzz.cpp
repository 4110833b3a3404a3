// The SCT status dump parser on arbitrary tool output: it answers a byte
// value or -1 and reads nothing past the stream.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include <vornhw/disk_status.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0)
        return 0;
    FILE *fp = fmemopen(const_cast<uint8_t *>(data), size, "r");
    if (!fp)
        return 0;
    const int value = DiskSctStatusDumpParse(fp);
    std::fclose(fp);
    if (value < -1)
        std::abort();
    return 0;
}
