#include <cstdio>
#include <cstring>

#include <vlibc/err.h>
#include <vlibc/servicecfg.h>

#include "internal/vlibi_servicecfg.h"

namespace {

// The directory of each file type.
constexpr const char *kDirs[] = {
    vlibi::kServiceCfgDefaultDir,
    "/usr/vorn/etc/vornservice.override",
    "/run/vornservice/service",
};

// The name becomes a file name: it must not reach another directory or a
// hidden file (the override and runtime files are deleted when they are not
// objects).
bool ServiceNameIsSafe(const char *name) {
    return name[0] != '\0' && name[0] != '.' && std::strchr(name, '/') == nullptr;
}

}  // namespace

int VORNServiceCfgConfigPathGet(int type, const char *szServ, char *szPath, int cbPath) {
    VLIBC_CHECK_ARG(((void *)0) != szServ, -1);
    VLIBC_CHECK_ARG(((void *)0) != szPath, -1);
    VLIBC_CHECK_ARG(0 < cbPath, -1);
    VLIBC_CHECK_ARG(ServiceNameIsSafe(szServ), -1);
    if (type < SERVICECFG_FILE_DEFAULT || type > SERVICECFG_FILE_RUNTIME) {
        VLIBC_ERR_SET(ERR_BAD_PARAM);
        return -1;
    }
    std::snprintf(szPath, static_cast<size_t>(cbPath), "%s/%s.cfg", kDirs[type], szServ);
    return 0;
}
