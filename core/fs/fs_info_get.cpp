/*
 * Describes mounted file systems by matching paths against the mount table and asking statfs for
 * sizes. Both public getters go through Collect, which pairs mount entries with result slots and
 * has Describe build each record. The type comes from the mount type's name where that decides it,
 * and otherwise from the magic number. Records are allocated with calloc and belong to the caller,
 * who releases each with VORNFSInfoFree.
 */
#include <sys/statfs.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>

#include <vlibc/err.h>
#include <vlibc/fs.h>

#include "internal/vlibi_memory.h"
#include "internal/vlibi_mount.h"
#include "internal/vlibi_string.h"

// The position is the FS_TYPE value: TypeByName indexes the table with the constants, so an entry
// that moves would match another type.
const char VORNFSTypeName[FS_TYPE_COUNT][32] = {
    "vfat",
    "ext3",
    "ext4",
    "btrfs",
    "",
    "ntfs",
    "cifs",
    "hfsplus",
    "iso9660",
    "udf",
    "glusterfs",
    "ubifs",
    "gvfs",
    "",
    "nfs",
    "",
    "",
    "",
    "exfat",
    "ext2",
    "fuse.vorncaskvfs",
    "",
    "fuse.vorndedup-fused",
};

namespace {

using FSInfoPtr = vlibi::UniqueMalloc<FS_INFO>;

// The type that the mount type's name decides, or -1 when the name decides
// nothing and the file system's magic must.
FS_TYPE TypeByName(std::string_view type) {
    // ext4 must be told apart by name, because its magic is shared with ext2 and ext3. FUSE file
    // systems likewise share one magic, which TypeByMagic does not list, so a FUSE type not named
    // here ends up as -1.
    if (type == "ext4")
        return FS_TYPE_EXT4;
    if (type == "fuse.glusterfs")
        return FS_TYPE_GLUSTERFS;
    if (type == "fuse.gvfsd-fuse")
        return FS_TYPE_GVFS;
    if (type == VORNFSTypeName[FS_TYPE_CASKVFS])
        return FS_TYPE_CASKVFS;
    if (type == "fuseblk.ntfs" || type == "fuse.ntfs")
        return FS_TYPE_NTFS;
    if (type == VORNFSTypeName[FS_TYPE_DEDUP])
        return FS_TYPE_DEDUP;
    return -1;
}

// -1 for a magic that no type stands for.
FS_TYPE TypeByMagic(uint32_t magic) {
    switch (magic) {
        case 0x4D44:
            return FS_TYPE_VFAT;
        // ext4 has normally been caught by name before this point, so this mostly sees ext2 and
        // ext3, and reports both as ext3.
        case 0xEF53:      // ext2, ext3 and ext4
        case 0x01021994:  // tmpfs
            return FS_TYPE_EXT3;
        case 0x9123683E:
            return FS_TYPE_BTRFS;
        case 0x5346544E:
            return FS_TYPE_NTFS;
        case 0xFF534D42:
        case 0xFE534D42:
            return FS_TYPE_CIFS;
        case 0x482B:
            return FS_TYPE_HFSPLUS;
        case 0x9660:
            return FS_TYPE_ISO9660;
        case 0x15013346:
            return FS_TYPE_UDF;
        case 0x24051905:
            return FS_TYPE_UBIFS;
        case 0x61756673:
            return FS_TYPE_AUFS;
        case 0x6969:
            return FS_TYPE_NFS;
        case 0x2011BAB0:
            return FS_TYPE_EXFAT;
        default:
            return -1;
    }
}

// The record of `path` from its mount entry, or null when the path cannot be
// described (statfs fails, unknown magic). `oom` is set when allocating failed.
FSInfoPtr Describe(const char *path, const vlibi::MountEntry &entry, bool &oom) {
    FSInfoPtr info(static_cast<FS_INFO *>(std::calloc(1, sizeof(FS_INFO))));
    if (!info) {
        VLIBC_LOG_ERR("Failed to calloc for %s", path);
        VLIBC_ERR_SET(ERR_OUT_OF_MEMORY);
        oom = true;
        return nullptr;
    }
    // The mount point is copied from the requested path, which Collect has already found equal to
    // the entry's directory.
    vlibi::CopyCut(info->szMountPoint, path);
    vlibi::CopyCut(info->szDevice, entry.device);
    const std::string_view options = entry.options;
    // "corrupt" anywhere in the options outweighs a leading "rw", so "rw,corrupt" is reported as
    // read-only.
    info->rw = options.starts_with("ro") || options.find("corrupt") != std::string_view::npos
                   ? FS_INFO_RO
                   : FS_INFO_RW;
    const FS_TYPE by_name = TypeByName(entry.type);
    struct statfs st;
    if (::statfs(path, &st) != 0) {
        VLIBC_LOG_ERR("Failed to statfs %s", path);
        return nullptr;
    }
    const uint64_t block = static_cast<uint64_t>(st.f_bsize);
    // f_bavail leaves out the blocks reserved for root, so available plus used space may be less
    // than the total.
    info->ullAvailBytes = block * st.f_bavail;
    info->ullTotalBytes = block * st.f_blocks;
    info->ullFreeInodes = st.f_ffree;
    info->ullTotalInodes = st.f_files;
    // f_type can be a signed type. The cast keeps the low 32 bits, so that a magic with its top
    // bit set, such as 0xFF534D42, still matches its case.
    info->type = by_name >= 0 ? by_name : TypeByMagic(static_cast<uint32_t>(st.f_type));
    if (info->type < 0)
        return nullptr;
    return info;
}

// Fills slots[0..n) for the paths path_at(0..n): each slot takes the first
// mount entry of its path. The number filled, or -1 (every slot then empty).
template <typename PathAt>
int Collect(int n, PathAt path_at, FS_INFO **slots) {
    vlibi::MountTable table;
    if (!table) {
        VLIBC_LOG_ERR("Failed to open /proc/mounts, errno=%m");
        return -1;
    }
    int filled = 0;
    int next = 0;  // where the previous search left off
    vlibi::MountEntry entry;
    // With n of zero or less the table is not read and the result is 0.
    while (n > 0 && table.Next(entry)) {
        if (entry.type == "aufs")
            continue;
        int slot = -1;
        // Searching starts after the last match and wraps around: with n = 3 and a match in slot
        // 1, the next search tries 2, 0, 1. Paths listed in mount order are then found at the
        // first try. Filled slots are skipped, so a path listed twice needs two mount entries to
        // fill both.
        for (int k = 0; k < n; ++k) {
            int i = (next + k) % n;
            // The comparison is textual, so "/mnt/" does not match a mount on "/mnt".
            if (!slots[i] && entry.dir == path_at(i)) {
                slot = i;
                next = (i + 1) % n;
                break;
            }
        }
        if (slot < 0)
            continue;
        bool oom = false;
        FSInfoPtr info = Describe(path_at(slot), entry, oom);
        if (oom) {
            // Out of memory undoes everything; freeing the slots that are still null does nothing.
            for (int i = 0; i < n; ++i) {
                VORNFSInfoFree(slots[i]);
                slots[i] = nullptr;
            }
            return -1;
        }
        // A mount that cannot be described leaves its slot null, and a later entry for the same
        // directory may still fill it.
        if (info) {
            slots[slot] = info.release();
            ++filled;
        }
    }
    return filled;
}

}  // namespace

// On success the array runs parallel to the list, with null for each path that was not found or
// not described, and the result counts the records. The caller owns the array as well as the
// records in it. On failure after the parameter check, *prgpFSInfo is null.
int FSInfoGetAll(SZ_LIST *pList, FS_INFO ***prgpFSInfo) {
    if (!pList || !prgpFSInfo) {
        VLIBC_LOG_ERR("null input found in FSInfoGetAll()");
        return -1;
    }
    *prgpFSInfo = nullptr;
    const int n = pList->nItem;
    // At least one element is requested, because calloc may return null for a size of zero and
    // that would look like a lack of memory.
    std::unique_ptr<FS_INFO *[], vlibi::FreeDeleter> slots(
        static_cast<FS_INFO **>(std::calloc(n > 0 ? n : 1, sizeof(FS_INFO *))));
    if (!slots) {
        VLIBC_LOG_ERR("Failed to calloc for FS_INFO pointer array");
        VLIBC_ERR_SET(ERR_OUT_OF_MEMORY);
        return -1;
    }
    int ret = Collect(
        n, [pList](int i) { return static_cast<const char *>(pList->item[i]); }, slots.get());
    if (ret < 0)
        return -1;
    *prgpFSInfo = slots.release();
    return ret;
}

// Returns 1 with a record, 0 with *ppFSInfo null when `szPath` is no mount point that can be
// described, or -1 with *ppFSInfo untouched.
int VORNFSInfoGet(const char *szPath, FS_INFO **ppFSInfo) {
    if (!szPath || !ppFSInfo) {
        VLIBC_LOG_ERR("bad parameter");
        return -1;
    }
    FS_INFO *slot = nullptr;
    int ret = Collect(
        1, [szPath](int) { return szPath; }, &slot);
    if (ret < 0) {
        VLIBC_LOG_ERR("FSInfoGetAll(): rgpFSInfo is NULL");
        return ret;
    }
    *ppFSInfo = slot;
    return ret;
}

void VORNFSInfoFree(FS_INFO *pFSInfo) {
    std::free(pFSInfo);
}
