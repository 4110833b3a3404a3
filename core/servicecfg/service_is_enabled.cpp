#include <vlibc/err.h>
#include <vlibc/servicecfg.h>

int VORNServiceIsEnabled(const char *szService) {
    VLIBC_CHECK_ARG(((void *)0) != szService, 0);
    int runKey = 0;
    if (VORNServiceCfgRunKeyGet(szService, &runKey) < 0)
        return 0;
    return runKey == SERVICECFG_RUNKEY_RUN || runKey == SERVICECFG_RUNKEY_PAUSE ? 1 : 0;
}
