#include <cstring>

#include <vlibc/err.h>
#include <vlibc/servicecfg.h>

int VORNServiceIsPackage(const char *szService) {
    VLIBC_CHECK_ARG(((void *)0) != szService, 0);
    char value[32];
    return VORNServiceCfgStringValueGet(szService, "is_package", value, sizeof value) == 1 &&
                   std::strcmp(value, "yes") == 0
               ? 1
               : 0;
}
