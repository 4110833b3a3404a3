#include <vlibc/cksum.h>
#include <vlibc/err.h>

int CksumCheckDir(const char *dir) {
    if (!dir || dir[0] == '\0')
        return static_cast<int>(ERR_EMPTY_PATH);
    return CksumListVerify(dir, 0);
}
