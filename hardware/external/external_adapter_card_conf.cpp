#include <strings.h>

#include <cstdio>
#include <cstring>

#include <vlibc/err.h>
#include <vlibc/file.h>
#include <vlibc/hash.h>
#include <vlibc/list.h>
#include <vlibc/string.h>
#include <vornhw/board.h>
#include <vornhw/disk.h>

#include "internal/vlibi_file.h"
#include "internal/vlibi_list.h"
#include "internal/vlibi_pairs.h"

namespace {

constexpr char kDefaultsConf[] = "/usr/vorn/etc.defaults/adapter_cards.conf";
constexpr char kRunConf[] = "/run/adapter_cards.conf";
constexpr int kValueBuf = 32;

// Every section's value for this model ("no" without a key for it) into
// the pairs: 0, or -1 logged.
int ModelSupportRead(const char *model, SZ_HASH **pp) {
    vlibi::UniqueList sections;
    if (!sections) {
        VLIBC_LOG_ERR("failed to alloc list, " VLIBC_ERR_FMT, VLIBC_ERR_ARGS);
        return -1;
    }
    if (VLIBCFileEnumSection(kDefaultsConf, sections.Address()) <= 0) {
        VLIBC_LOG_ERR("did not get any section, " VLIBC_ERR_FMT, VLIBC_ERR_ARGS);
        return -1;
    }
    for (int i = 0; i < sections.Get()->nItem; ++i) {
        const char *section = VLIBCSzListGet(sections.Get(), i);
        char value[kValueBuf] = {};
        if (VLIBCFileGetSectionValue(kDefaultsConf, section, model, value, sizeof value) != 0 ||
            value[0] == '\0')
            std::snprintf(value, sizeof value, "%s", "no");
        if (VLIBCSzHashSetValue(pp, section, value) < 0) {
            VLIBC_LOG_ERR("failed to set key-value pair %s-%s", section, value);
            return -1;
        }
    }
    return 0;
}

// Writes the model's support list. It goes to a temporary file that is
// renamed into place: the file is never rewritten once it exists, so a
// partial one must never stand there.
int SupportListGenerate(const char *model) {
    if (!VLIBCFileIsRegular(kDefaultsConf)) {
        VLIBC_LOG_ERR("%s does not exist!", kDefaultsConf);
        return -1;
    }
    vlibi::UniqueHash pairs(0);
    if (!pairs) {
        VLIBC_LOG_ERR("failed to alloc hash, " VLIBC_ERR_FMT, VLIBC_ERR_ARGS);
        return -1;
    }
    if (ModelSupportRead(model, pairs.Address()) != 0)
        return -1;
    vlibi::FileReplacer file;
    if (file.Begin(kRunConf) != 0 || !file.SetMode(0644) ||
        VLIBCSzHash2File(file.Stream(), nullptr, pairs.Get(), nullptr) != 0 || file.Finish() != 0 ||
        file.Rename() != 0) {
        VLIBC_LOG_ERR("failed to set pairs to %s", kRunConf);
        return -1;
    }
    return 0;
}

}  // namespace

int AdapterCardSupportGet(const char *szCardName, const char *szCapability) {
    if (!szCardName || !szCapability) {
        VLIBC_LOG_ERR("device path should not be NULL");
        return -1;
    }
    char model[kValueBuf] = {};
    if (VORNHwVersionGet(model, sizeof model) != 0) {
        VLIBC_LOG_ERR("Failed to get model name");
        return -1;
    }
    if (VLIBCStringTrim(model, nullptr, " \t\r\n") < 0) {
        VLIBC_LOG_ERR("Failed to strip model name [%s]", model);
        return -1;
    }
    if (!VLIBCFileIsRegular(kRunConf) && SupportListGenerate(model) != 0) {
        VLIBC_LOG_ERR("failed to generate supported list conf");
        return -1;
    }
    char key[kValueBuf];
    std::snprintf(key, sizeof key, "%s_%s", szCardName, szCapability);
    char value[kValueBuf] = {};
    if (VLIBCFileGetKeyValue(kRunConf, key, value, sizeof value, 0) <= 0) {
        VLIBC_LOG_ERR("failed to get %s value of %s in %s", szCapability, szCardName, kRunConf);
        return -1;
    }
    return strcasecmp(value, "yes") == 0 ? 1 : 0;
}
