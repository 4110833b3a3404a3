#include <vornhw/ebox.h>

#include "ebox/ebox_internal.h"

const char *VORNEBox3xxxUniqueGet(EBOX_HANDLE *handle) {
    using namespace vornhw::ebox;
    char unique[kKeyBuf] = {};
    if (!handle || !VORNEBoxInfoKeyGet("Unique", handle->infoPath, unique, sizeof unique))
        return kUnknown;
    const Model *model = ModelOfUnique(unique, Family::k3xxx);
    return model ? model->displayName : kUnknown;
}
