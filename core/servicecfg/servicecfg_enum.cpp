#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <string_view>

#include <vlibc/err.h>
#include <vlibc/file.h>
#include <vlibc/list.h>
#include <vlibc/servicecfg.h>

#include "internal/vlibi_list.h"
#include "internal/vlibi_servicecfg.h"

namespace {

constexpr std::string_view kSuffix = ".cfg";

// An invalid default file leaves the directory, so that it is not read again.
void MoveAside(const std::string &path, const char *name) {
    const std::string errorDir = std::string(vlibi::kServiceCfgDefaultDir) + "/error";
    if (::mkdir(errorDir.c_str(), 0755) != 0)
        VLIBC_LOG_ERR("Failed to mkdir [%s] errno=%d/%m", errorDir.c_str(), errno);
    const std::string target = errorDir + "/" + name;
    if (std::rename(path.c_str(), target.c_str()) != 0)
        VLIBC_LOG_ERR("Failed to move file [%s] to [%s] errno=%d/%m", path.c_str(), target.c_str(),
                      errno);
}

}  // namespace

int VORNServiceCfgEnum(SZ_LIST **ppList) {
    if (!ppList || !*ppList) {
        VLIBC_ERR_SET(ERR_BAD_PARAM);
        return -1;
    }
    vlibi::UniqueList names;
    if (!names)
        return -1;
    if (VLIBCFileEnumDir(vlibi::kServiceCfgDefaultDir, nullptr, names.Address(), VLIBC_ENUM_FILES) <
        0)
        return -1;
    for (int i = 0; i < names.Get()->nItem; ++i) {
        const char *name = VLIBCSzListGet(names.Get(), i);
        if (!std::string_view(name).ends_with(kSuffix))
            continue;
        const std::string path = std::string(vlibi::kServiceCfgDefaultDir) + "/" + name;
        if (VORNServiceCfgValidate(path.c_str()) < 0) {
            MoveAside(path, name);
            continue;
        }
        // A path left out would hide a valid service from its caller.
        if (VLIBCSzListPush(ppList, path.c_str()) < 0)
            return -1;
    }
    return 0;
}
