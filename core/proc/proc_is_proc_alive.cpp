#include <vlibc/err.h>
#include <vlibc/proc.h>

int VLIBCProcIsProcAlive(const char *name) {
    if (!name) {
        VLIBC_ERR_SET(ERR_BAD_PARAM);
        return 0;
    }
    return VLIBCProcPs(name, nullptr, 0) > 0 ? 1 : 0;
}
