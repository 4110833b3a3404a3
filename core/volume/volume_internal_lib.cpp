/*
 * Builds, sorts and frees linked lists of volume descriptions made from volume table rows. For
 * each row it takes, the build filters with Qualifies, parses the mount path and lets Fill add the
 * file system figures. New nodes gather in a private list that is joined to the caller's list at
 * the end, so a failure leaves the caller's list as it was.
 */
#include <cstdlib>
#include <cstring>
#include <memory>

#include <vlibc/err.h>
#include <vlibc/fs.h>

#include "internal/vlibi_memory.h"
#include "internal/vlibi_string.h"

namespace {

// False when the row's volume is to be left out of the list.
bool Qualifies(const VOL_TAB *row, int flags) {
    // Rows that are neither internal nor EUNIT skip the brick and attribute checks.
    if (!(row->location & (VOL_LOC_INTERNAL | VOL_LOC_EUNIT)))
        return true;
    if (VORNVolumeIsUsedByGlusterfs(row->szMountPath) == 1 && !(flags & VOL_INFO_KEEP_BRICK))
        return false;
    int attr = 0;
    // A failure here leaves out this one volume and does not fail the whole list.
    if (VORNVolumeAttributeGet(row->szMountPath, &attr) != 0) {
        VLIBC_LOG_ERR("Failed to get volume attribute over [%s]", row->szMountPath);
        return false;
    }
    // Bit 2 hides a volume unless the flag keeps it: attribute 3 is left out, while 1, the
    // getter's default, is listed.
    return !(attr & 2) || (flags & VOL_INFO_KEEP_ATTR2);
}

// Does not fail: without file system information the volume is still listed, as not mounted, with
// zero sizes and type -1.
void Fill(VOL_INFO *node, const VOL_TAB *row, const VOL_PATH_INFO &path) {
    node->num = path.num;
    node->kind = path.kind;
    node->containerType = row->containerType;
    vlibi::CopyCut(node->szDevPath, row->szDevPath);
    vlibi::CopyCut(node->szMountPath, row->szMountPath);
    FS_INFO *fs = nullptr;
    if (VORNFSInfoGet(row->szMountPath, &fs) < 0) {
        VLIBC_LOG_ERR("Failed to get file system information: %s", row->szMountPath);
        fs = nullptr;
    }
    if (fs) {
        node->mounted = 1;
        node->ullAvailBytes = fs->ullAvailBytes;
        node->ullTotalBytes = fs->ullTotalBytes;
        node->type = fs->type;
        // Needs both a volume that has not crashed and a file system that is not read-only.
        node->writable = row->status != VOL_STATUS_CRASHED && fs->rw != FS_INFO_RO ? 1 : 0;
        VORNFSInfoFree(fs);
    } else {
        node->mounted = 0;
        node->ullAvailBytes = 0;
        node->ullTotalBytes = 0;
        node->type = -1;
        node->writable = 0;
    }
}

}  // namespace

// Keeps a row when its location shares at least one bit with the mask, so pMask must point to an
// int.
int VORNVolumeTableLocationFilter(VOL_TAB *pRow, void *pMask) {
    if (!pRow)
        return VOL_TAB_FILTER_ABORT;
    if (!pMask)
        return VOL_TAB_FILTER_DROP;
    return (pRow->location & *static_cast<int *>(pMask)) ? VOL_TAB_FILTER_KEEP
                                                         : VOL_TAB_FILTER_DROP;
}

// *ppHead must be null or a valid list, since new nodes are appended after its last one. A null
// pVolTab adds nothing and succeeds.
int VORNVolInfoListBuild(VOL_INFO **ppHead, VOL_TAB *pVolTab, int bFirstOnly, int flags) {
    if (!ppHead) {
        VLIBC_LOG_ERR("Bad parameters");
        VLIBC_ERR_SET(ERR_BAD_PARAM);
        return -1;
    }
    // Built head first; the rows come newest first, so the list runs in file order.
    VOL_INFO *local = nullptr;
    for (VOL_TAB *row = pVolTab; row; row = row->next) {
        // Owned by the smart pointer until release, so skipping the row or returning early frees
        // the node.
        vlibi::UniqueMalloc<VOL_INFO> node(
            static_cast<VOL_INFO *>(std::calloc(1, sizeof(VOL_INFO))));
        if (!node) {
            VLIBC_LOG_ERR("Fail to allocate. errno=%m");
            VLIBC_ERR_SET(ERR_OUT_OF_MEMORY);
            VORNVolInfoListFree(local);
            return -1;
        }
        if (!Qualifies(row, flags))
            continue;
        VOL_PATH_INFO path;
        if (VORNVolumePathParse(row->szMountPath, &path) != 1) {
            VLIBC_LOG_ERR("Failed to parse volume path: %s", row->szMountPath);
            VORNVolInfoListFree(local);
            return -1;
        }
        Fill(node.get(), row, path);
        node->next = local;
        local = node.release();
        // Stops after the first row that qualified, which need not be the first row of the table.
        if (bFirstOnly)
            break;
    }
    // Following the address of the link, not the node, lets an empty list need no special case.
    VOL_INFO **tail = ppHead;
    while (*tail)
        tail = &(*tail)->next;
    *tail = local;
    return 0;
}

// Sorts by ascending num and reuses the nodes: 3, 1, 2 is emptied in the order 1, 2, 3. The caller
// must go on with the returned head, as the old one may now sit in the middle.
VOL_INFO *VORNVolInfoListSort(VOL_INFO *pList) {
    // Selection by relinking: no allocation, and the lists are short.
    VOL_INFO *sorted = nullptr;
    VOL_INFO **tail = &sorted;
    while (pList) {
        VOL_INFO **min = &pList;
        for (VOL_INFO **p = &pList->next; *p; p = &(*p)->next) {
            // The strict comparison keeps the earlier of two equal numbers, so volumes with the
            // same num stay in their order.
            if ((*p)->num < (*min)->num)
                min = p;
        }
        VOL_INFO *node = *min;
        *min = node->next;
        node->next = nullptr;
        *tail = node;
        tail = &node->next;
    }
    return sorted;
}

void VORNVolInfoListFree(VOL_INFO *pList) {
    while (pList) {
        // The link is read before the node is freed; a null list is accepted and does nothing.
        VOL_INFO *next = pList->next;
        std::free(pList);
        pList = next;
    }
}
