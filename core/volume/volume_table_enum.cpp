/*
 * Reads the volume table line by line, turns each line into a VOL_TAB and lets the caller's filter
 * decide which rows it gets back. ParseRow reuses one field list for all lines and copies the
 * paths out of it, so a row does not depend on the list. Rows owns what was kept until the scan
 * ends; after that the caller frees it with VORNVolumeTableFree. A line that does not parse is
 * skipped and does not fail the call.
 */
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>

#include <vlibc/err.h>
#include <vlibc/file.h>
#include <vlibc/fs.h>
#include <vlibc/list.h>
#include <vlibc/string.h>

#include "internal/vlibi_list.h"
#include "internal/vlibi_memory.h"
#include "internal/vlibi_string.h"

namespace {

constexpr char kVolumeTab[] = "/run/vornstorage/volumetab";
// ParseRow reads item[0] to item[5] without further checks, relying on this count.
constexpr int kFields = 6;

using RowPtr = vlibi::UniqueMalloc<VOL_TAB>;

// The rows kept so far, newest first.
struct Rows {
    VOL_TAB *head = nullptr;
    Rows() = default;
    Rows(const Rows &) = delete;
    Rows &operator=(const Rows &) = delete;
    // Covers the early returns. Release clears head first, so rows handed to the caller are not
    // freed here.
    ~Rows() { VORNVolumeTableFree(head); }
    VOL_TAB *Release() {
        VOL_TAB *rows = head;
        head = nullptr;
        return rows;
    }
};

// An unknown word counts as normal and keeps the row; of the word columns, only an unknown
// location rejects it.
int Status(std::string_view word) {
    if (word == "crashed")
        return VOL_STATUS_CRASHED;
    if (word == "not_support")
        return VOL_STATUS_NOT_SUPPORT;
    return VOL_STATUS_NORMAL;
}

int Task(std::string_view word) {
    return word == "building" ? VOL_TASK_BUILDING : VOL_TASK_NONE;
}

// 0 for a word that names no location.
int Location(std::string_view word) {
    if (word == "loc-internal")
        return VOL_LOC_INTERNAL;
    if (word == "loc-eunit")
        return VOL_LOC_EUNIT;
    if (word == "loc-usb")
        return VOL_LOC_USB;
    if (word == "loc-esata")
        return VOL_LOC_ESATA;
    return 0;
}

int Container(std::string_view word) {
    if (word == "cnr-cross")
        return VOL_CNR_CROSS;
    if (word == "cnr-internal")
        return VOL_CNR_INTERNAL;
    if (word == "cnr-eunit")
        return VOL_CNR_EUNIT;
    return VOL_CNR_OTHER;
}

// The row of one line, or null when the line is not one.
RowPtr ParseRow(const char *line, SZ_LIST **fields) {
    VLIBCSzListClear(*fields);
    if (VLIBCStringTok(line, " \t\n", fields) != kFields) {
        VLIBC_LOG(LOG_DEBUG, "Wrong volume table row format [%s]", line);
        return nullptr;
    }
    RowPtr row(static_cast<VOL_TAB *>(std::calloc(1, sizeof(VOL_TAB))));
    if (!row) {
        VLIBC_LOG_ERR("calloc failed. %m");
        return nullptr;
    }
    SZ_LIST *f = *fields;
    row->location = Location(f->item[4]);
    if (row->location == 0) {
        VLIBC_LOG_ERR("Invalid location [%s] in volumetab column", f->item[4]);
        VLIBC_ERR_SET(ERR_VOLUMETAB);
        VLIBC_LOG_ERR("Fail to parse volume table column from [%s]", line);
        return nullptr;
    }
    vlibi::CopyCut(row->szDevPath, f->item[0]);
    vlibi::CopyCut(row->szMountPath, f->item[1]);
    row->status = Status(f->item[2]);
    row->task = Task(f->item[3]);
    row->containerType = Container(f->item[5]);
    return row;
}

}  // namespace

int VORNVolumeTableEnum(VOL_TAB **ppVolTab, const VOL_TAB_FILTER *pFilter) {
    if (!ppVolTab || !pFilter || !pFilter->pfnFilter) {
        VLIBC_LOG_ERR("Bad parameters");
        VLIBC_ERR_SET(ERR_BAD_PARAM);
        return -1;
    }
    // A missing table is an empty one, not an error. *ppVolTab is left untouched here, so callers
    // set it to null beforehand.
    if (!VLIBCFileIsRegular(kVolumeTab))
        return 0;
    vlibi::UniqueList lines;
    if (!lines || VLIBCFileReadLines(kVolumeTab, lines.Address()) != 0) {
        VLIBC_LOG(LOG_DEBUG, "Fail to open [%s]", kVolumeTab);
        return -1;
    }
    vlibi::UniqueList fields;
    if (!fields) {
        VLIBC_LOG_ERR("calloc failed. %m");
        return -1;
    }
    Rows kept;
    int answer = VOL_TAB_FILTER_KEEP;
    for (int i = 0; i < lines.Get()->nItem && answer != VOL_TAB_FILTER_STOP; ++i) {
        RowPtr row = ParseRow(VLIBCSzListGet(lines.Get(), i), fields.Address());
        if (!row)
            continue;
        // STOP ends the loop through its condition, after the row it was given for has been
        // linked; DROP leaves the row out and goes on.
        answer = pFilter->pfnFilter(row.get(), pFilter->pData);
        if (answer == VOL_TAB_FILTER_DROP)
            continue;
        // Gives up the whole call: row and kept free what they hold, and *ppVolTab is not written.
        if (answer == VOL_TAB_FILTER_ABORT)
            return -1;
        row->next = kept.head;
        kept.head = row.release();
    }
    *ppVolTab = kept.Release();
    return 0;
}

void VORNVolumeTableFree(VOL_TAB *pVolTab) {
    while (pVolTab) {
        // Read before the free, since the node may not be touched afterwards.
        VOL_TAB *next = pVolTab->next;
        std::free(pVolTab);
        pVolTab = next;
    }
}
