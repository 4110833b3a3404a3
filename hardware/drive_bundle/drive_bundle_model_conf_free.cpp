#include <syslog.h>

#include <cstdlib>

#include <vlibc/err.h>
#include <vornhw/drive_bundle.h>

void DriveBundleModelConfFree(DRIVE_BUNDLE_MODEL_CONF **ppConf) {
    if (!ppConf) {
        VLIBC_LOG_ERR("Invalid input parameters");
        return;
    }
    if (!*ppConf)
        return;
    for (DRIVE_BUNDLE_SMART_ATTR *attr = (*ppConf)->attrs; attr;) {
        DRIVE_BUNDLE_SMART_ATTR *next = attr->next;
        std::free(attr);
        attr = next;
    }
    std::free(*ppConf);
    *ppConf = nullptr;
}
