#include <cstdio>
#include <cstring>
#include <string_view>

#include <vlibc/err.h>
#include <vlibc/file.h>
#include <vlibc/list.h>
#include <vlibc/string.h>
#include <vornhw/ebox.h>

#include "ebox/ebox_internal.h"
#include "internal/vlibi_scan.h"

namespace {

using namespace vornhw::ebox;

// A list that the split may move as it grows it.
struct ListOwner {
    SZ_LIST *list = nullptr;
    ListOwner() = default;
    ListOwner(const ListOwner &) = delete;
    ListOwner &operator=(const ListOwner &) = delete;
    ~ListOwner() { VLIBCSzListFree(list); }
};

// The unit's order number from the sequence of first disks: the position
// (from 1) of the first item that the unit's first disk name begins with,
// 0 when none does; -1 when the unit has no disk.
int UnitIndexOf(SZ_LIST *deviceList, SZ_LIST *sequence) {
    if (!sequence)
        return 1;
    if (deviceList->nItem < 1)
        return -1;
    std::string_view disk(VLIBCSzListGet(deviceList, 0));
    // The list is split as it stands: a first field may be empty or short.
    if (disk.starts_with("/dev/"))
        disk.remove_prefix(5);
    for (int i = 0; i < sequence->nItem; ++i) {
        if (disk.starts_with(VLIBCSzListGet(sequence, i)))
            return i + 1;
    }
    return 0;
}

bool MergeHead(EBOX_HOST_INFO *record, SZ_LIST *sequence) {
    if (!VORNEBoxUnitHandleGet(record->hostDir, &record->handle, record->hostNumber) ||
        !VORNEBoxHandleGet(record->hostDir, record->handle.next, record->hostNumber))
        return false;
    record->deviceList = VLIBCSzListAlloc(kListBuf);
    char disks[kListBuf] = {};
    if (!record->deviceList ||
        !VORNEBoxInfoKeyGet(kDeviceListKey, record->handle.infoPath, disks, sizeof disks) ||
        VLIBCStringSep(disks, ",", &record->deviceList) < 0)
        return false;
    const int index = UnitIndexOf(record->deviceList, sequence);
    if (index < 0)
        return false;
    record->unitIndex = index;
    return true;
}

// The EMID of the record's chip as a number ("00" is 0); false when the
// chip has none, with the line that names the host.
bool EmidOf(EBOX_HOST_INFO *record, int &emid) {
    char text[kKeyBuf] = {};
    if (!VORNEBoxInfoKeyGet("EMID", record->handle.infoPath, text, sizeof text)) {
        VLIBC_LOG_ERR("Failed to get EMID of %s", record->hostDir);
        return false;
    }
    std::string_view rest(text);
    if (vlibi::ScanInt(rest, emid) != vlibi::ScanResult::kOk)
        emid = 0;
    return true;
}

// Into the list before the first chip of greater EMID; equal ones keep
// their arrival order.
bool InsertByEmid(EBOX_HOST_INFO **pList, EBOX_HOST_INFO *record) {
    EBOX_HOST_INFO **at = pList;
    if (*at) {
        int emid = 0;
        if (!EmidOf(record, emid))
            return false;
        for (; *at; at = &(*at)->next) {
            int other = 0;
            if (!EmidOf(*at, other))
                return false;
            if (other > emid)
                break;
        }
    }
    record->next = *at;
    *at = record;
    return true;
}

// The further chip's key compared with that of each unit's head chip: the
// first unit that has the same text, or null.
EBOX_HOST_INFO *UnitWithSameKey(EBOX_HOST_INFO *units, const char *value,
                                int (*get)(EBOX_HANDLE *, char *, int)) {
    for (EBOX_HOST_INFO *unit = units; unit; unit = unit->next) {
        char other[kKeyBuf] = {};
        if (unit->handle.next && get(unit->handle.next, other, sizeof other) &&
            std::strcmp(value, other) == 0)
            return unit;
    }
    return nullptr;
}

// Gives the further chip to its unit: by "sata_host", else by "port_no".
// The handle is freed when no unit takes it.
void AttachFurther(EBOX_HOST_INFO *units, const EBOX_HOST_INFO *further) {
    UniqueHandle chip(AllocZeroed<EBOX_HANDLE>());
    if (!chip || !VORNEBoxHandleGet(further->hostDir, chip.get(), further->hostNumber))
        return;
    char key[kKeyBuf] = {};
    if (!VORNEBoxSataHostGet(chip.get(), key, sizeof key))
        return;
    if (EBOX_HOST_INFO *unit = UnitWithSameKey(units, key, VORNEBoxSataHostGet)) {
        if (VORNEBoxUnitChipAttach(unit, chip.get())) {
            chip.release();
            return;
        }
    }
    if (!VORNEBoxPortNoGet(chip.get(), key, sizeof key))
        return;
    if (EBOX_HOST_INFO *unit = UnitWithSameKey(units, key, VORNEBoxPortNoGet)) {
        if (VORNEBoxUnitChipAttach(unit, chip.get()))
            chip.release();
    }
}

}  // namespace

int VORNEBoxHostInfoMergeOne(EBOX_HOST_INFO **pList, EBOX_HOST_INFO *host, SZ_LIST *sequence) {
    if (!pList || !host)
        return 0;
    UniqueHostInfo record(AllocZeroed<EBOX_HOST_INFO>());
    if (!record)
        return 0;
    std::memcpy(record->vendorId, host->vendorId, sizeof record->vendorId);
    std::memcpy(record->deviceId, host->deviceId, sizeof record->deviceId);
    std::memcpy(record->hostDir, host->hostDir, sizeof record->hostDir);
    record->hostNumber = host->hostNumber;
    record->deepSleep = host->deepSleep;
    if (IsHeadChip(&host->handle)) {
        if (!MergeHead(record.get(), sequence))
            return 0;
        EBOX_HOST_INFO **tail = pList;
        while (*tail)
            tail = &(*tail)->next;
        *tail = record.release();
        return 1;
    }
    if (!VORNEBoxHandleGet(record->hostDir, &record->handle, record->hostNumber) ||
        !InsertByEmid(pList, record.get()))
        return 0;
    record.release();
    return 1;
}

int VORNEBoxUnitChipAttach(EBOX_HOST_INFO *unit, EBOX_HANDLE *chip) {
    if (!unit || !chip)
        return 0;
    char disks[kListBuf] = {};
    if (!VORNEBoxChipDeviceListGet(chip, disks, sizeof disks) ||
        VLIBCStringSep(disks, ",", &unit->deviceList) < 0)
        return 0;
    EBOX_HANDLE **tail = &unit->handle.next;
    while (*tail)
        tail = &(*tail)->next;
    chip->next = nullptr;
    *tail = chip;
    return 1;
}

EBOX_HOST_INFO *VORNEBoxHostInfoMerge(EBOX_HOST_INFO *hosts) {
    if (!hosts)
        return nullptr;
    ListOwner sequence;  // none without the file
    char order[kListBuf] = {};
    if (VLIBCFileGetKeyValue("/tmp/eunitseq", "eunitseq", order, sizeof order, 0) > 0) {
        sequence.list = VLIBCSzListAlloc(4);
        if (!sequence.list) {
            VLIBC_LOG_ERR("no mem space available.");
            return nullptr;
        }
        if (VLIBCStringSep(order, ",", &sequence.list) < 0) {
            VLIBC_LOG_ERR("failed to parse host sequence.");
            return nullptr;
        }
    }
    EBOX_HOST_INFO *units = nullptr;
    EBOX_HOST_INFO *further = nullptr;
    for (EBOX_HOST_INFO *host = hosts; host; host = host->next) {
        const bool merged = IsHeadChip(&host->handle)
                                ? VORNEBoxHostInfoMergeOne(&units, host, sequence.list)
                                : VORNEBoxHostInfoMergeOne(&further, host, nullptr);
        if (!merged)
            VLIBC_LOG_ERR("failed to merge host %u", host->hostNumber);
    }
    for (EBOX_HOST_INFO *chip = further; chip && units; chip = chip->next)
        AttachFurther(units, chip);
    VORNEBoxHostInfoFree(further);
    return units;
}
