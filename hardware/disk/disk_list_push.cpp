#include <cstdlib>

#include <vlibc/err.h>
#include <vornhw/disk_info.h>

#include "disk_read.h"

void DiskInfoFree(DISK_INFO *pInfo) {
    std::free(pInfo);
}

namespace vornhw {

bool DiskListAppend(DISK_INFO_LIST **head, DISK_INFO *info) {
    auto *node = static_cast<DISK_INFO_LIST *>(std::calloc(1, sizeof(DISK_INFO_LIST)));
    if (!node) {
        VLIBC_LOG_ERR("Failed to allocate, errno=%m");
        return false;
    }
    node->info = info;
    DISK_INFO_LIST **tail = head;
    while (*tail)
        tail = &(*tail)->next;
    *tail = node;
    return true;
}

}  // namespace vornhw

void DiskListPush(DISK_INFO_LIST **ppHead, DISK_INFO *pInfo) {
    if (ppHead && pInfo)
        vornhw::DiskListAppend(ppHead, pInfo);
}

void DiskInfoListFree(DISK_INFO_LIST *pList) {
    while (pList) {
        DISK_INFO_LIST *next = pList->next;
        DiskInfoFree(pList->info);
        std::free(pList);
        pList = next;
    }
}

int DiskListFilter(DISK_INFO_LIST **ppHead, int (*drop)(DISK_INFO_LIST *)) {
    if (!ppHead)
        return 0;
    int kept = 0;
    if (!drop) {
        for (DISK_INFO_LIST *node = *ppHead; node; node = node->next)
            ++kept;
        return kept;
    }
    for (DISK_INFO_LIST **at = ppHead; *at;) {
        DISK_INFO_LIST *node = *at;
        if (drop(node)) {
            *at = node->next;
            DiskInfoFree(node->info);
            std::free(node);
        } else {
            ++kept;
            at = &node->next;
        }
    }
    return kept;
}
