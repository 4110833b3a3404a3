/*
 * Lists the directories of the mount table that pass a filter, in table order. The caller supplies
 * an existing list, and entries pushed before a failure remain in it. A result of 0 means that the
 * table was read, even if nothing matched.
 */
#include <string_view>

#include <vlibc/err.h>
#include <vlibc/fs.h>
#include <vlibc/list.h>

#include "internal/vlibi_mount.h"

namespace {

bool Wanted(const FS_PATH_FILTER *filter, const vlibi::MountEntry &entry) {
    if (!filter)
        return true;
    // The prefix is compared as text, not by component: "/vol" also admits "/volume1".
    if (filter->szPrefix && !std::string_view(entry.dir).starts_with(filter->szPrefix))
        return false;
    if (filter->flags == 0)
        return true;
    const std::string_view options = entry.options;
    // Only the start of the options is looked at, so once flags are set, an entry that begins with
    // neither "ro" nor "rw" is refused.
    return (options.starts_with("ro") && (filter->flags & FS_PATH_RO)) ||
           (options.starts_with("rw") && (filter->flags & FS_PATH_RW));
}

}  // namespace

int VORNFSPathEnum(const FS_PATH_FILTER *pFilter, SZ_LIST **ppList) {
    if (!ppList || !*ppList) {
        VLIBC_LOG(LOG_DEBUG, "bad parameter");
        return -1;
    }
    vlibi::MountTable table;
    if (!table) {
        VLIBC_LOG(LOG_DEBUG, "Failed to open /proc/mounts, errno=%m");
        return -1;
    }
    vlibi::MountEntry entry;
    while (table.Next(entry)) {
        if (entry.type == "aufs" || !Wanted(pFilter, entry))
            continue;
        // A list missing a mount point would understate the room on the box.
        if (VLIBCSzListPush(ppList, entry.dir.c_str()) < 0)
            return -1;
    }
    return 0;
}
