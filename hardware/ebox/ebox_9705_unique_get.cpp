#include <vlibc/err.h>
#include <vornhw/ebox.h>

#include "ebox/ebox_internal.h"

const char *VORNEBox9705UniqueGet(EBOX_HANDLE *handle) {
    using namespace vornhw::ebox;
    if (!handle) {
        VLIBC_ERR_SET(ERR_BAD_PARAM);
        return kUnknown;
    }
    char unique[kKeyBuf] = {};
    if (!VORNEBoxHostInfoDeviceUniqueGet(handle, unique, sizeof unique)) {
        VLIBC_ERR_SET(ERR_EXEC);
        return kUnknown;
    }
    const Model *model = ModelOfUnique(unique, Family::k9705);
    return model ? model->displayName : kUnknown;
}
