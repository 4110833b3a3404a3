#include <syslog.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "ebox/ebox_internal.h"

namespace vornhw::ebox {

namespace {

constexpr Model kModels[] = {
    {"EU01", Family::k3xxx, "Vornatic-EU01", 3, 4}, {"EU02", Family::k3xxx, "Vornatic-EU02", 3, 4},
    {"EU03", Family::k3xxx, "Vornatic-EU03", 3, 4}, {"EU04", Family::k9705, "Vornatic-EU04", 4, 3},
    {"EU05", Family::k9705, "Vornatic-EU05", 3, 4}, {"EU06", Family::k9705, "Vornatic-EU06", 3, 4},
    {"EU07", Family::k3xxx, "Vornatic-EU07", 4, 3}, {"EU08", Family::k3xxx, "Vornatic-EU08", 4, 1},
    {"EU09", Family::k3xxx, "Vornatic-EU09", 4, 1}, {"EU10", Family::k3xxx, "Vornatic-EU10", 5, 1},
    {"EU11", Family::k3xxx, "Vornatic-EU11", 5, 2}, {"EU12", Family::k3xxx, "Vornatic-EU12", 5, 1},
    {"EU13", Family::k3xxx, "Vornatic-EU13", 2, 1}, {"EU14", Family::k9705, "Vornatic-EU14", 4, 3},
    {"EU15", Family::k9705, "Vornatic-EU15", 3, 2}, {"EU16", Family::k9705, "Vornatic-EU16", 3, 2},
    {"EU17", Family::k9705, "Vornatic-EU17", 5, 2}, {"EU18", Family::k9705, "Vornatic-EU18", 3, 3},
    {"EU19", Family::k9705, "Vornatic-EU19", 3, 3}, {"EU20", Family::k9705, "Vornatic-EU20", 3, 2},
};

// The model table's entry for the handle's unit, through its own UniqueGet;
// null for a chip that cannot answer or is under error handling.
const Model *ModelOfHandle(EBOX_HANDLE *handle) {
    uint32_t inErrorHandling = 0;
    if (!handle || !VORNEBoxErrorProcessGet(handle, &inErrorHandling) || inErrorHandling ||
        !handle->UniqueGet)
        return nullptr;
    return ModelOfDisplayName(handle->UniqueGet(handle));
}

}  // namespace

const Model *ModelOfUnique(std::string_view unique, Family family) {
    for (const Model &model : kModels) {
        if (model.family == family && model.unique == unique)
            return &model;
    }
    return nullptr;
}

const Model *ModelOfDisplayName(std::string_view name) {
    for (const Model &model : kModels) {
        if (name == model.displayName)
            return &model;
    }
    return nullptr;
}

void JoinPath(char (&out)[EBOX_PATH_MAX], const char *dir, const char *file) {
    std::snprintf(out, sizeof out, "%s%s", dir, file);
}

void ClearHandle(EBOX_HANDLE *handle) {
    std::memset(handle, 0, sizeof *handle);
    handle->Semid = -1;
}

void AttachHandle(EBOX_HANDLE *handle, const char *hostDir, uint32_t hostNumber, const char *file,
                  int line) {
    JoinPath(handle->gpioPath, hostDir, kGpioFile);
    JoinPath(handle->infoPath, hostDir, kInfoFile);
    handle->unitNumber = hostNumber;
    if (!VORNEBox3xxxSemGet(handle, &handle->Semid))
        syslog(LOG_ERR, "%s:%d init public member Semid fail\n", file, line);
}

}  // namespace vornhw::ebox

int VORNEBoxMaxDiskGet(EBOX_HANDLE *handle) {
    const vornhw::ebox::Model *model = vornhw::ebox::ModelOfHandle(handle);
    return model ? model->maxDisk : -1;
}

int VORNEBoxFanNumGet(EBOX_HANDLE *handle) {
    const vornhw::ebox::Model *model = vornhw::ebox::ModelOfHandle(handle);
    return model ? model->fanNum : -1;
}
