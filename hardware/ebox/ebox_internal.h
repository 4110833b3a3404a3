// What the expansion-unit sources share: the info-file keys, the model
// table, and owners for the heap records that the public lists are made of.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string_view>

#include <vornhw/ebox.h>

namespace vornhw::ebox {

inline constexpr const char *kHostClassDir = "/sys/class/scsi_host/";
inline constexpr const char *kInfoFile = "vorn_pm_info";
inline constexpr const char *kGpioFile = "vorn_pm_gpio";
inline constexpr const char *kDeviceListKey = "vorn_device_list";
inline constexpr const char *kUnknown = "Unknown";
inline constexpr std::string_view kMakerPrefix = "Vornatic-";

inline constexpr int kKeyBuf = 32;
inline constexpr int kListBuf = 512;

enum class Family { k3xxx, k9705 };

struct Model {
    std::string_view unique;
    Family family;
    const char *displayName;
    int maxDisk;
    int fanNum;
};

// The model of `unique` in `family`, or null.
const Model *ModelOfUnique(std::string_view unique, Family family);
// The model whose display name this is, or null.
const Model *ModelOfDisplayName(std::string_view name);

// "dir" + "file", cut to a handle path.
void JoinPath(char (&out)[EBOX_PATH_MAX], const char *dir, const char *file);

// Clears the whole handle: every slot and next null, Semid -1.
void ClearHandle(EBOX_HANDLE *handle);

// Points a filled handle at its host's GPIO and info files, numbers it and
// obtains the chip semaphore; a failure there is logged at the caller's file
// and line and leaves Semid negative, so that Wait and Signal try again.
void AttachHandle(EBOX_HANDLE *handle, const char *hostDir, uint32_t hostNumber, const char *file,
                  int line);

// 1 when the EMID of the handle's info file is exactly "0".
bool IsHeadChip(EBOX_HANDLE *handle);

struct HostInfoDeleter {
    void operator()(EBOX_HOST_INFO *record) const;  // one record, its list and chain
};
using UniqueHostInfo = std::unique_ptr<EBOX_HOST_INFO, HostInfoDeleter>;

struct HandleDeleter {
    void operator()(EBOX_HANDLE *handle) const { VORNEBoxHandleChainFree(handle); }
};
using UniqueHandle = std::unique_ptr<EBOX_HANDLE, HandleDeleter>;

template <class T>
T *AllocZeroed() {
    return static_cast<T *>(std::calloc(1, sizeof(T)));
}

}  // namespace vornhw::ebox

namespace vornhw::ebox {

// One step of the chip semaphore (-1 takes it, +1 gives it back), undone by
// the kernel if the process dies; obtains the set first when Semid is
// negative. Log lines carry the caller's file and line. 1 / 0.
int SemStep(EBOX_HANDLE *handle, short delta, const char *file, int line);

// Where an operation called into a chip family's frame: the file and line its
// log lines and records carry.
struct Site {
    const char *file;
    unsigned line;
    static constexpr Site current(const char *file = __builtin_FILE(),
                                  unsigned line = __builtin_LINE()) {
        return {file, line};
    }
};

}  // namespace vornhw::ebox

namespace vornhw::ebox {

// Puts one operation into its slot; a slot's operations differ in type, so
// the fill tables hold these setters.
using SlotPut = void (*)(EBOX_HANDLE &);
template <auto Slot, auto Op>
void Put(EBOX_HANDLE &handle) {
    handle.*Slot = Op;
}

}  // namespace vornhw::ebox
