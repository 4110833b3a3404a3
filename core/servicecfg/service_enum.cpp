#include <cstring>
#include <string>

#include <vlibc/err.h>
#include <vlibc/list.h>
#include <vlibc/servicecfg.h>

#include "internal/vlibi_list.h"

int VORNServiceEnum(SZ_LIST **ppList) {
    if (!ppList || !*ppList) {
        VLIBC_ERR_SET(ERR_BAD_PARAM);
        return -1;
    }
    vlibi::UniqueList paths;
    if (!paths)
        return -1;
    if (VORNServiceCfgEnum(paths.Address()) < 0)
        return -1;
    for (int i = 0; i < paths.Get()->nItem; ++i) {
        const char *path = VLIBCSzListGet(paths.Get(), i);
        const char *name = std::strrchr(path, '/') + 1;
        // The enumeration lists only names that end in ".cfg".
        const std::string service(name, std::strlen(name) - 4);
        if (VLIBCSzListPush(ppList, service.c_str()) < 0)
            return -1;
    }
    return 0;
}
