// Volume table reader on arbitrary table contents, with filters that keep,
// drop, stop and abort.
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include <vlibc/fs.h>

namespace {

constexpr char kVolumeTab[] = "/run/vornstorage/volumetab";

void Write(const uint8_t *data, size_t size) {
    ::mkdir("/run/vornstorage", 0755);
    // Mode "w" truncates, so no rows of the previous input remain. The result of mkdir is not
    // looked at, because the directory usually exists already; if it is really missing, the open
    // fails and aborts.
    FILE *fp = std::fopen(kVolumeTab, "w");
    if (!fp)
        std::abort();
    std::fwrite(data, 1, size, fp);
    std::fclose(fp);
}

bool OneOf(int value, std::initializer_list<int> allowed) {
    for (int a : allowed)
        if (value == a)
            return true;
    return false;
}

void CheckRow(const VOL_TAB *row) {
    // strnlen returning the full array size means that there is no terminator within the array.
    if (strnlen(row->szDevPath, sizeof row->szDevPath) == sizeof row->szDevPath ||
        strnlen(row->szMountPath, sizeof row->szMountPath) == sizeof row->szMountPath ||
        row->szDevPath[0] == '\0' || row->szMountPath[0] == '\0')
        std::abort();
    if (!OneOf(row->status, {1, 2, 3}) || !OneOf(row->task, {1, 2}) ||
        !OneOf(row->location, {1, 2, 4, 8}) || !OneOf(row->containerType, {1, 2, 4, 8}))
        std::abort();
}

// Keeps every row, but asks to stop or abort at the row given by the input.
struct Scripted {
    int seen = 0;
    int stop_at = -1;
    int abort_at = -1;
    static int Filter(VOL_TAB *row, void *data) {
        auto *self = static_cast<Scripted *>(data);
        CheckRow(row);
        // Counted before any verdict, so `seen` includes the row at which the filter stops or
        // aborts.
        int n = self->seen++;
        if (n == self->abort_at)
            return VOL_TAB_FILTER_ABORT;
        if (n == self->stop_at)
            return VOL_TAB_FILTER_STOP;
        // Drops rows 2, 5, 8 and so on, counted from 0.
        return n % 3 == 2 ? VOL_TAB_FILTER_DROP : VOL_TAB_FILTER_KEEP;
    }
};

int Count(const VOL_TAB *rows) {
    int n = 0;
    for (; rows; rows = rows->next)
        ++n;
    return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1)
        return 0;
    // First byte: where the filter stops (low nibble) or aborts (high nibble).
    const int stop_at = data[0] & 0x0F;
    // Both positions are 0 to 15: a first byte of 0x21 stops at row 1 and aborts at row 2.
    const int abort_at = data[0] >> 4;
    Write(data + 1, size - 1);

    Scripted keep;
    const VOL_TAB_FILTER all = {Scripted::Filter, &keep};
    VOL_TAB *rows = nullptr;
    if (VORNVolumeTableEnum(&rows, &all) != 0)
        std::abort();
    const int offered = keep.seen;
    // Matches the filter's n % 3 == 2: of 7 rows offered, rows 2 and 5 are dropped and 5 are kept.
    const int dropped = offered / 3;
    if (Count(rows) != offered - dropped)
        std::abort();
    VORNVolumeTableFree(rows);

    Scripted stop{0, stop_at, -1};
    const VOL_TAB_FILTER stopping = {Scripted::Filter, &stop};
    rows = nullptr;
    // The stopping row itself is seen. With stop_at 5, a table of 10 rows shows the filter 6 and a
    // table of 3 rows shows it all 3.
    if (VORNVolumeTableEnum(&rows, &stopping) != 0 || stop.seen > stop_at + 1 ||
        stop.seen != (offered < stop_at + 1 ? offered : stop_at + 1))
        std::abort();
    VORNVolumeTableFree(rows);

    Scripted aborting{0, -1, abort_at};
    const VOL_TAB_FILTER abort_filter = {Scripted::Filter, &aborting};
    // A recognisable start value: an aborted run must return -1 and leave the caller's pointer as
    // it was. The marker lives on the stack, so the list is freed only after a return of 0.
    VOL_TAB marker = {};
    rows = &marker;
    const int ret = VORNVolumeTableEnum(&rows, &abort_filter);
    if (offered > abort_at ? (ret != -1 || rows != &marker) : ret != 0)
        std::abort();
    if (ret == 0)
        VORNVolumeTableFree(rows);
    return 0;
}
