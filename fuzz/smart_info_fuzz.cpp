// The status-debug "smart_info" parser on arbitrary values: one record per
// non-empty piece between ";", every field terminated and at most 31
// characters, the list freed whole (the leak check sees the rest).
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include <vornhw/disk_status.h>

namespace {

void Check(bool ok) {
    if (!ok)
        std::abort();
}

size_t Pieces(const std::string &value) {
    size_t count = 0;
    bool in = false;
    for (char c : value) {
        if (c == ';')
            in = false;
        else if (!in)
            in = true, ++count;
    }
    return count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // The value as the status-debug reader passes it: at most 127 bytes, no NUL.
    std::string value(reinterpret_cast<const char *>(data), size < 127 ? size : 127);
    value = value.substr(0, value.find('\0'));
    DISK_STATUS_DEBUG_SMART_INFO *list = nullptr;
    Check(DiskStatusDebugSmartInfoParse(value.c_str(), &list) == 0);
    size_t records = 0;
    for (const DISK_STATUS_DEBUG_SMART_INFO *r = list; r; r = r->next, ++records) {
        Check(!r->unused0 && !r->unused4 && r->unusedSlot == 0);
        for (const char *field : {r->fieldA, r->fieldB, r->fieldC, r->fieldD})
            Check(field && std::strlen(field) <= 31);
    }
    Check(records == Pieces(value));
    DiskStatusDebugSmartInfoFree(list);
    return 0;
}
