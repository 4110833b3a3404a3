// The IDENTIFY dump parser on arbitrary tool output: it answers one bit.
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
    const int bit = DiskSctIdentifyDumpParse(fp);
    std::fclose(fp);
    if (bit != 0 && bit != 1)
        std::abort();
    return 0;
}
