#include <vlibc/cksum.h>
#include <vlibc/err.h>

#include "internal/vlibi_cksum.h"
#include "internal/vlibi_file.h"

int CksumOutputCompare(const char *crc, const char *size) {
    if (!crc || !size)
        return static_cast<int>(ERR_BAD_PARAM);
    vlibi::UniqueFd fd = vlibi::CksumOpenScratch(false);
    vlibi::UniqueFile fp(fd ? ::fdopen(fd.Get(), "r") : nullptr);
    if (!fp)
        return static_cast<int>(ERR_OPEN);
    fd.Release();
    vlibi::LineReader reader(fp.get());
    std::string_view line;
    if (!reader.Next(line) || line.size() > vlibi::kCksumLineMax)
        return static_cast<int>(ERR_MISMATCH);
    // The tool prints the numbers without padding, so text equality is what
    // "the same output" means: a listed "042" never matches "42".
    vlibi::CksumFields fields(line);
    std::string_view got_crc;
    std::string_view got_size;
    if (!fields.Next(vlibi::kCksumFieldMax, got_crc) ||
        !fields.Next(vlibi::kCksumFieldMax, got_size) || got_crc != crc || got_size != size)
        return static_cast<int>(ERR_MISMATCH);
    return 0;
}
