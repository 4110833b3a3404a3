#include <dirent.h>
#include <fnmatch.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include <vlibc/list.h>
#include <vlibc/string.h>
#include <vornhw/ebox.h>

#include "ebox/ebox_internal.h"
#include "internal/vlibi_scan.h"

namespace {

using namespace vornhw::ebox;

// The scandir result, entries and array.
class DirEntries {
  public:
    explicit DirEntries(const char *dir) : count_(::scandir(dir, &entries_, nullptr, alphasort)) {}
    DirEntries(const DirEntries &) = delete;
    DirEntries &operator=(const DirEntries &) = delete;
    ~DirEntries() {
        for (int i = 0; i < count_; ++i)
            std::free(entries_[i]);
        std::free(entries_);
    }
    int Count() const { return count_; }
    const char *Name(int i) const { return entries_[i]->d_name; }

  private:
    dirent **entries_ = nullptr;
    int count_;
};

// A slot's text into a 512-byte buffer, cut to the record's field.
template <size_t N>
bool CopySlotText(EBOX_HANDLE *handle, int (*slot)(EBOX_HANDLE *, char *, int), char (&field)[N]) {
    char buf[kListBuf] = {};
    if (!slot || !slot(handle, buf, sizeof buf))
        return false;
    std::snprintf(field, N, "%s", buf);
    return true;
}

bool HostInfoFill(EBOX_HOST_INFO *record) {
    EBOX_HANDLE *handle = &record->handle;
    if (!CopySlotText(handle, handle->VendorIdGet, record->vendorId) ||
        !CopySlotText(handle, handle->DeviceIdGet, record->deviceId))
        return false;
    record->deviceList = VLIBCSzListAlloc(kListBuf);
    if (!record->deviceList || !handle->DiskPathGet)
        return false;
    char disks[kListBuf] = {};
    if (!handle->DiskPathGet(handle, disks, sizeof disks) ||
        VLIBCStringSep(disks, ",", &record->deviceList) < 0)
        return false;
    char deepSleep[kListBuf] = {};
    VORNEBoxInfoKeyGet("deepsleep_support", handle->infoPath, deepSleep, sizeof deepSleep);
    record->deepSleep = std::strcmp(deepSleep, "yes") == 0 ? 1 : 0;
    return true;
}

// The number after the first "host" of the name (0 when no digits follow).
bool HostNumberOf(const char *name, uint32_t &number) {
    const char *host = std::strstr(name, "host");
    if (!host)
        return false;
    std::string_view rest(host + 4);
    int value = 0;
    number =
        vlibi::ScanInt(rest, value) == vlibi::ScanResult::kOk ? static_cast<uint32_t>(value) : 0;
    return true;
}

int HostInfoInit(const char *name, EBOX_HOST_INFO *record) {
    if (!name || !record)
        return 0;
    uint32_t number = 0;
    if (!HostNumberOf(name, number))
        return 0;
    record->hostNumber = number;
    record->unitIndex = 1;
    std::snprintf(record->hostDir, sizeof record->hostDir, "%s%s/", kHostClassDir, name);
    if (!VORNEBoxHandleGet(record->hostDir, &record->handle, number))
        return 0;
    return HostInfoFill(record) ? 1 : 0;
}

int CountRecords(const EBOX_HOST_INFO *list) {
    int count = 0;
    for (; list; list = list->next)
        ++count;
    return count;
}

}  // namespace

namespace vornhw::ebox {

void HostInfoDeleter::operator()(EBOX_HOST_INFO *record) const {
    VLIBCSzListFree(record->deviceList);
    VORNEBoxHandleChainFree(record->handle.next);
    std::free(record);
}

}  // namespace vornhw::ebox

int VORNEBoxHostInfoEnum(EBOX_HOST_INFO **pList) {
    if (!pList)
        return -1;
    {
        DirEntries entries(kHostClassDir);
        if (entries.Count() < 0)
            return -1;
        EBOX_HOST_INFO **tail = pList;
        while (*tail)
            tail = &(*tail)->next;
        for (int i = 0; i < entries.Count(); ++i) {
            char name[256];
            std::snprintf(name, sizeof name, "%s", entries.Name(i));
            if (::fnmatch("host*", name, 0) != 0)
                continue;
            UniqueHostInfo record(AllocZeroed<EBOX_HOST_INFO>());
            if (!record || !HostInfoInit(name, record.get()))
                continue;
            *tail = record.release();
            tail = &(*tail)->next;
        }
    }
    EBOX_HOST_INFO *units = VORNEBoxHostInfoMerge(*pList);
    if (!units)
        return 0;
    VORNEBoxHostInfoFree(*pList);
    *pList = units;
    return CountRecords(units);
}

void VORNEBoxHostInfoFree(EBOX_HOST_INFO *list) {
    while (list) {
        EBOX_HOST_INFO *next = list->next;
        vornhw::ebox::HostInfoDeleter()(list);
        list = next;
    }
}

void VORNEBoxHandleChainFree(EBOX_HANDLE *handle) {
    while (handle) {
        EBOX_HANDLE *next = handle->next;
        std::free(handle);
        handle = next;
    }
}
