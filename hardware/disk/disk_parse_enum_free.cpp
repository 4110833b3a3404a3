#include <cstdlib>

#include <vlibc/err.h>
#include <vornhw/disk_action.h>

int DiskActionTableFree(DISK_ACTION_TABLE *pTable) {
    if (!pTable) {
        VLIBC_LOG_ERR("argument fail");
        return -1;
    }
    std::free(pTable->entries);
    pTable->entries = nullptr;
    return 0;
}

void DiskActionListFree(DISK_ACTION_LIST **ppHead) {
    if (!ppHead) {
        VLIBC_LOG_ERR("ERROR: Invalid argument");
        return;
    }
    while (DISK_ACTION_LIST *node = *ppHead) {
        *ppHead = node->next;
        std::free(node);
    }
}
