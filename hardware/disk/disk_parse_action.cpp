#include <strings.h>

#include <cstdio>

#include <vlibc/err.h>
#include <vornhw/disk_action.h>

namespace {

// Indexed by action code.
constexpr const char *kWords[DISK_ACTION_UNKNOWN] = {
    "APM_255",         "APM_254",           "NCQ_OFF",     "NCQ_ON",
    "WD_IDLE_CHECK",   "DSLEEP_WCACHE_OFF", "WD_IDLE_OFF", "WCACHE_OFF",
    "HIBERNATION_OFF", "DSLEEP_OFF",        "TIMEOUT_15",  "TIMEOUT_23",
    "SECERA_OFF",      "EPC_OFF",           "SCT_OFF",     "WCACHE_OFF_DISABLE",
    "TRIM_OFF",        "DZAT_OFF",          "DSL_OFF",     "NCQ_ADJUST",
    "DUMMY",           "START_STOP",
};

}  // namespace

int DiskActionParse(const char *szWord, int *pAction, char *szName, int cbName) {
    if (!szWord || !pAction || !szName || cbName <= 0)
        return -1;
    for (int code = 0; code < DISK_ACTION_UNKNOWN; ++code) {
        if (strcasecmp(szWord, kWords[code]) == 0) {
            std::snprintf(szName, static_cast<size_t>(cbName), "%s", kWords[code]);
            *pAction = code;
            return 0;
        }
    }
    *pAction = DISK_ACTION_UNKNOWN;
    VLIBC_LOG(LOG_DEBUG, "No such case in action. [%s]", szWord);
    return -1;
}
