#include <cctype>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>

#include <vornhw/disk_status.h>

namespace {

constexpr size_t kField = 32;
using Fields = char[4][kField];

struct ListFree {
    void operator()(DISK_STATUS_DEBUG_SMART_INFO *list) const {
        DiskStatusDebugSmartInfoFree(list);
    }
};

// One piece read as "#%[^,], %[^,], %[^,], %[^,]" would read it, each field
// cut to 31 characters; the fields after the first mismatch keep what they
// held.
void PieceParse(std::string_view piece, Fields &fields) {
    if (!piece.starts_with('#'))
        return;
    piece.remove_prefix(1);
    for (size_t k = 0; k < 4; ++k) {
        if (k > 0) {
            if (!piece.starts_with(','))
                return;
            piece.remove_prefix(1);
            while (!piece.empty() && std::isspace(static_cast<unsigned char>(piece.front())))
                piece.remove_prefix(1);
        }
        const size_t len = std::min(piece.find(','), piece.size());
        if (len == 0)
            return;
        const size_t kept = std::min(len, kField - 1);
        std::memcpy(fields[k], piece.data(), kept);
        fields[k][kept] = '\0';
        piece.remove_prefix(len);
    }
}

bool FieldsStore(const Fields &fields, DISK_STATUS_DEBUG_SMART_INFO &record) {
    record.fieldA = strdup(fields[0]);
    record.fieldB = strdup(fields[1]);
    record.fieldC = strdup(fields[2]);
    record.fieldD = strdup(fields[3]);
    return record.fieldA && record.fieldB && record.fieldC && record.fieldD;
}

}  // namespace

int DiskStatusDebugSmartInfoParse(const char *szValue, DISK_STATUS_DEBUG_SMART_INFO **ppList) {
    if (!szValue || !ppList)
        return -1;
    std::unique_ptr<DISK_STATUS_DEBUG_SMART_INFO, ListFree> head;
    DISK_STATUS_DEBUG_SMART_INFO *tail = nullptr;
    // Cleared once: a piece with fewer fields repeats the earlier ones.
    Fields fields = {};
    std::string_view rest(szValue);
    while (true) {
        rest.remove_prefix(std::min(rest.find_first_not_of(';'), rest.size()));
        if (rest.empty())
            break;
        const size_t len = std::min(rest.find(';'), rest.size());
        auto *record = static_cast<DISK_STATUS_DEBUG_SMART_INFO *>(
            std::calloc(1, sizeof(DISK_STATUS_DEBUG_SMART_INFO)));
        if (!record)
            return -1;
        if (tail)
            tail->next = record;
        else
            head.reset(record);
        tail = record;
        PieceParse(rest.substr(0, len), fields);
        if (!FieldsStore(fields, *record))
            return -1;
        rest.remove_prefix(len);
    }
    *ppList = head.release();
    return 0;
}

void DiskStatusDebugSmartInfoFree(DISK_STATUS_DEBUG_SMART_INFO *pList) {
    while (pList) {
        DISK_STATUS_DEBUG_SMART_INFO *next = pList->next;
        for (char *text : {pList->unused0, pList->fieldA, pList->fieldB, pList->fieldC,
                           pList->unused4, pList->fieldD})
            std::free(text);
        std::free(pList);
        pList = next;
    }
}
