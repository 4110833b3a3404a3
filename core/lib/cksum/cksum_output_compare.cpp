/*
 * Checks a crc text and a size text against the scratch file, which is opened once both pointers
 * prove non-null.
 */
#include <vlibc/cksum.h>
#include <vlibc/err.h>

#include "internal/vlibi_cksum.h"
#include "internal/vlibi_file.h"

int CksumOutputCompare(const char *crc, const char *size) {
    if (!crc || !size)
        return static_cast<int>(ERR_BAD_PARAM);
    vlibi::UniqueFd fd = vlibi::CksumOpenScratch();
    if (!fd)
        return static_cast<int>(ERR_OPEN);
    return vlibi::CksumScratchCompare(fd.Get(), crc, size);
}
