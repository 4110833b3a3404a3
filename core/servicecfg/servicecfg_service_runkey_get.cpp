/*
 * Derives a service's run state from its "auto_start" and "pause" strings, and fails with
 * ERR_FORMAT when auto_start is none of the known words.
 */
#include <strings.h>

#include <cstring>

#include <vlibc/err.h>
#include <vlibc/servicecfg.h>

namespace {

// The values are short words: longer ones are compared cut to five characters.
constexpr int kValueSize = 6;

}  // namespace

int VORNServiceCfgRunKeyGet(const char *szService, int *pRunKey) {
    if (!szService || !pRunKey) {
        VLIBC_ERR_SET(ERR_BAD_PARAM);
        return -1;
    }
    char autoStart[kValueSize];
    // The getter returns 0 for a missing key, so <= 0 makes auto_start mandatory, while the < 0
    // test below lets pause be absent and keep its empty initial value.
    if (VORNServiceCfgStringValueGet(szService, "auto_start", autoStart, sizeof autoStart) <= 0)
        return -1;
    char pause[kValueSize] = "";
    if (VORNServiceCfgStringValueGet(szService, "pause", pause, sizeof pause) < 0)
        return -1;
    if (::strcasecmp(autoStart, "yes") == 0) {
        *pRunKey =
            ::strcasecmp(pause, "yes") == 0 ? SERVICECFG_RUNKEY_PAUSE : SERVICECFG_RUNKEY_RUN;
    } else if (std::strcmp(autoStart, "no") == 0) {
        *pRunKey = SERVICECFG_RUNKEY_STOP;
    } else if (std::strcmp(autoStart, "pause") == 0) {
        *pRunKey = SERVICECFG_RUNKEY_PAUSE;
    } else {
        VLIBC_ERR_SET(ERR_FORMAT);
        return -1;
    }
    return 0;
}
