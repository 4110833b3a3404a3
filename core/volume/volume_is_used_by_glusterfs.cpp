/*
 * Tells whether a volume holds a gluster brick by looking for an "@brick" entry in its root
 * directory, and does so on storage nodes alone.
 */
#include <vlibc/conf.h>
#include <vlibc/err.h>
#include <vlibc/file.h>
#include <vlibc/fs.h>
#include <vlibc/gluster.h>

#include "internal/vlibi_list.h"

int VORNVolumeIsUsedByGlusterfs(const char *szPath) {
    if (!szPath) {
        VLIBC_LOG_ERR("Bad Parameter.");
        return -1;
    }
    int storage = VORNGlusterIsStorageNode();
    if (storage < 0) {
        VLIBC_LOG_ERR("Failed to check storage node of glusterservice.");
        return storage;
    }
    // Ends before the path is parsed, so a malformed path gives 0 here but -1 on a storage node.
    if (storage == 0)
        return 0;
    VOL_ROOT_PATH root;
    if (VORNVolumeRootPathParse(szPath, &root) != 0)
        return -1;
    // USB, SATA and gluster roots answer 0 without a directory scan.
    const bool examined = root.kind == VOL_KIND_INTERNAL ||
                          (root.kind == VOL_KIND_EUNIT && VLIBCConfSupportDualHead() == 1);
    if (!examined)
        return 0;
    vlibi::UniqueList entries;
    if (!entries) {
        VLIBC_LOG_ERR("Failed to alloc list.");
        return -1;
    }
    // Files and directories alike; the name holds "@brick" anywhere.
    int count = VLIBCFileEnumDir(root.szRootPath, "@brick", entries.Address(), 0);
    if (count < 0)
        return -1;
    return count > 0 ? 1 : 0;
}
