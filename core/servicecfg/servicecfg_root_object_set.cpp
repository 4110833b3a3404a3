/*
 * Writes a JSON object to a configuration file by building a replacement and renaming it into
 * place. The parent directory is created first; then the replacement is begun, given its mode,
 * filled, finished and renamed, and a failure at one of these steps ends the call with -1. The
 * by-type entry point resolves a service name to a path and hands over to the path version.
 */
#include <json-c/json.h>
#include <libgen.h>
#include <sys/stat.h>

#include <cerrno>
#include <string>

#include <vlibc/err.h>
#include <vlibc/fs.h>
#include <vlibc/servicecfg.h>

#include "internal/vlibi_replace.h"
#include "internal/vlibi_servicecfg.h"

namespace {

constexpr mode_t kFileMode = 0644;
constexpr int kDirMode = 0755;

}  // namespace

int VORNServiceCfgRootObjectSet(const char *szPath, json_object *pObj) {
    VLIBC_CHECK_ARG(((void *)0) != szPath, -1);
    VLIBC_CHECK_ARG(NULL != pObj, -1);

    // dirname may modify its argument, so it works on a copy of szPath: "/a/b.json" gives "/a",
    // and a bare "b.json" gives ".".
    std::string dir = szPath;
    dir = ::dirname(dir.data());
    if (VORNFSMkdirP(dir.c_str(), nullptr, 1, 0, 0, kDirMode) < 0 && errno != EEXIST) {
        VLIBC_LOG_ERR("VORNFSMkdirP(%s) failed. " VLIBC_ERR_FMT " (%m)", dir.c_str(),
                      VLIBC_ERR_ARGS);
        return -1;
    }

    vlibi::FileReplacer out;
    if (uint32_t err = out.Begin(szPath)) {
        VLIBC_ERR_SET(err);
        return -1;
    }
    // The file has its final mode before it is renamed into place, so that it
    // is never seen with another one.
    if (!out.SetMode(kFileMode)) {
        VLIBC_LOG_ERR("Fail to chmod [%s]. errno=%m", szPath);
        VLIBC_ERR_SET(ERR_WRITE);
        return -1;
    }
    // json-c owns this text and keeps it with pObj, so it must not be freed here.
    const char *text = json_object_to_json_string_ext(pObj, JSON_C_TO_STRING_PRETTY);
    if (!text || !vlibi::WriteAll(out.Stream(), text)) {
        VLIBC_ERR_SET(ERR_WRITE);
        return -1;
    }
    if (uint32_t err = out.Finish()) {
        VLIBC_ERR_SET(err);
        return -1;
    }
    if (uint32_t err = out.Rename()) {
        VLIBC_ERR_SET(err);
        return -1;
    }
    return 0;
}

int VORNServiceCfgRootObjectSetByType(const char *szService, json_object *pObj, int type) {
    if (!szService || !pObj) {
        VLIBC_ERR_SET(ERR_BAD_PARAM);
        return -1;
    }
    char szPath[vlibi::kServiceCfgPathMax + 1];
    if (VORNServiceCfgConfigPathGet(type, szService, szPath, sizeof szPath) < 0)
        return -1;
    return VORNServiceCfgRootObjectSet(szPath, pObj);
}
