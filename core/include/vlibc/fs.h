// Mounted file systems (the kernel's mount table and statfs), directory paths,
// the storage stack's volume table and the data volumes built from it, and
// volume paths.
#pragma once

#include <sys/types.h>

#include <cstdint>

#include <vlibc/list.h>

// --- file systems ------------------------------------------------------------

// Kind of a mounted file system; indexes VORNFSTypeName.
typedef int FS_TYPE;
inline constexpr FS_TYPE FS_TYPE_VFAT = 0;
inline constexpr FS_TYPE FS_TYPE_EXT3 = 1;  // every ext2/3/4 not mounted as "ext4", and tmpfs
inline constexpr FS_TYPE FS_TYPE_EXT4 = 2;
inline constexpr FS_TYPE FS_TYPE_BTRFS = 3;
inline constexpr FS_TYPE FS_TYPE_NTFS = 5;
inline constexpr FS_TYPE FS_TYPE_CIFS = 6;
inline constexpr FS_TYPE FS_TYPE_HFSPLUS = 7;
inline constexpr FS_TYPE FS_TYPE_ISO9660 = 8;
inline constexpr FS_TYPE FS_TYPE_UDF = 9;
inline constexpr FS_TYPE FS_TYPE_GLUSTERFS = 10;
inline constexpr FS_TYPE FS_TYPE_UBIFS = 11;
inline constexpr FS_TYPE FS_TYPE_GVFS = 12;
inline constexpr FS_TYPE FS_TYPE_AUFS = 13;  // no name
inline constexpr FS_TYPE FS_TYPE_NFS = 14;
inline constexpr FS_TYPE FS_TYPE_EXFAT = 18;
inline constexpr FS_TYPE FS_TYPE_EXT2 = 19;  // never reported: ext2 reads as FS_TYPE_EXT3
inline constexpr FS_TYPE FS_TYPE_CASKVFS = 20;
inline constexpr FS_TYPE FS_TYPE_DEDUP = 22;
inline constexpr int FS_TYPE_COUNT = 23;

// The names of the types, indexed by the value; rows without a type are empty.
extern const char VORNFSTypeName[FS_TYPE_COUNT][32];

inline constexpr int FS_INFO_RW = 1;
inline constexpr int FS_INFO_RO = 2;

// One mounted file system.
struct FS_INFO {
    char szMountPoint[256];  // the path asked for, which is the mount point
    char szDevice[256];      // first field of the mount entry
    uint64_t ullAvailBytes;  // block size times blocks free to unprivileged users
    uint64_t ullTotalBytes;  // block size times all blocks
    int rw;                  // FS_INFO_RW or FS_INFO_RO
    FS_TYPE type;
    uint64_t ullFreeInodes;
    uint64_t ullTotalInodes;
};

// Describes each path of `pList` that is a mount point (its first entry in
// "/proc/mounts"). *prgpFSInfo receives an array of pList's item count, in list
// order, with null slots for the other paths: free each slot with
// VORNFSInfoFree and the array with free(). The number of slots filled, or -1
// (*prgpFSInfo then null).
int FSInfoGetAll(SZ_LIST *pList, FS_INFO ***prgpFSInfo);

// 1 when `szPath` is a mount point (*ppFSInfo receives its record, which the
// caller frees), 0 when not (*ppFSInfo null), -1 on error (untouched).
int VORNFSInfoGet(const char *szPath, FS_INFO **ppFSInfo);
void VORNFSInfoFree(FS_INFO *pFSInfo);

// Bytes available to unprivileged users on the file system of `szPath`; 0 on
// any failure.
uint64_t VORNFSGetFSAvailSize(const char *szPath);

inline constexpr int FS_PATH_RW = 1;  // keep read-write mounts
inline constexpr int FS_PATH_RO = 2;  // keep read-only mounts

struct FS_PATH_FILTER {
    const char *szPrefix;  // null: every mount point
    int flags;             // 0: every mount; else FS_PATH_RW and/or FS_PATH_RO
};

// Pushes the mount points of "/proc/mounts" that pass `pFilter` (null: all)
// onto *ppList, in table order. 0, or -1.
int VORNFSPathEnum(const FS_PATH_FILTER *pFilter, SZ_LIST **ppList);

// Creates `szPath` and its missing parents. mode -1: 0777 under the umask;
// any other mode is applied exactly. uid and gid both -1 leave ownership
// alone, else created directories get them (-1 standing for the effective
// id). A non-directory in the way is removed when blReplaceNonDir, else the
// call fails with ERR_EXIST (last component) or ERR_NOT_DIR (inner one).
// *pszFailAt, when given, points into szPath at the end of the component that
// failed, or at the end of the path. 0, or -1.
int VORNFSMkdirP(const char *szPath, const char **pszFailAt, int blReplaceNonDir, uid_t uid,
                 gid_t gid, int mode);

// --- the volume table "/run/vornstorage/volumetab" ---------------------------------

inline constexpr int VOL_STATUS_NORMAL = 1;
inline constexpr int VOL_STATUS_CRASHED = 2;
inline constexpr int VOL_STATUS_NOT_SUPPORT = 3;

inline constexpr int VOL_TASK_NONE = 1;
inline constexpr int VOL_TASK_BUILDING = 2;

// Locations, usable as a mask.
inline constexpr int VOL_LOC_INTERNAL = 1;
inline constexpr int VOL_LOC_EUNIT = 2;  // expansion unit
inline constexpr int VOL_LOC_USB = 4;
inline constexpr int VOL_LOC_ESATA = 8;

inline constexpr int VOL_CNR_CROSS = 1;
inline constexpr int VOL_CNR_INTERNAL = 2;
inline constexpr int VOL_CNR_EUNIT = 4;
inline constexpr int VOL_CNR_OTHER = 8;

// One line of the table.
struct VOL_TAB {
    char szDevPath[128];
    char szMountPath[128];
    int status;         // VOL_STATUS_*
    int task;           // VOL_TASK_*
    int containerType;  // VOL_CNR_*
    int location;       // VOL_LOC_*
    VOL_TAB *next;
};

// What a table filter answers for a row; any other value keeps it.
inline constexpr int VOL_TAB_FILTER_KEEP = 0;
inline constexpr int VOL_TAB_FILTER_DROP = 1;
inline constexpr int VOL_TAB_FILTER_STOP = 2;   // keep it and read no further
inline constexpr int VOL_TAB_FILTER_ABORT = 3;  // the enumeration fails

struct VOL_TAB_FILTER {
    int (*pfnFilter)(VOL_TAB *pRow, void *pData);
    void *pData;
};

// The rows that the filter keeps, from the last kept line of the file to the
// first, into *ppVolTab (left alone when the table is absent). 0, or -1.
int VORNVolumeTableEnum(VOL_TAB **ppVolTab, const VOL_TAB_FILTER *pFilter);
void VORNVolumeTableFree(VOL_TAB *pVolTab);

// Table filter keeping the rows whose location shares a bit with *(int *)pMask.
int VORNVolumeTableLocationFilter(VOL_TAB *pRow, void *pMask);

// --- volume paths --------------------------------------------------------------

inline constexpr int VOL_KIND_INTERNAL = 1;  // "/volume"
inline constexpr int VOL_KIND_EUNIT = 2;     // "/volumeX"
inline constexpr int VOL_KIND_USB = 4;       // "/volumeUSB"
inline constexpr int VOL_KIND_SATA = 8;      // "/volumeSATA"
inline constexpr int VOL_KIND_GLUSTER = 64;  // "/volumeGluster"

struct VOL_PATH_INFO {
    int num;
    int kind;  // VOL_KIND_*
};

struct VOL_ROOT_PATH {
    char szRootPath[128];
    int kind;  // VOL_KIND_*
};

// 1 when `szPath` is a volume path (*pInfo filled), 0 when not, -1 for a
// missing argument.
int VORNVolumePathParse(const char *szPath, VOL_PATH_INFO *pInfo);

// The root of the volume, snapshot or share that `szPath` lies in. 0, or -1
// when it lies in none.
int VORNVolumeRootPathParse(const char *szPath, VOL_ROOT_PATH *pRoot);

// 1 when the volume of `szPath` holds a gluster brick of this storage node,
// 0 when not, -1 on failure.
int VORNVolumeIsUsedByGlusterfs(const char *szPath);

// The attribute bits of the volume of `szPath` (1 when it has none). 0, or -1.
int VORNVolumeAttributeGet(const char *szPath, int *pAttr);

// --- data volumes ----------------------------------------------------------------

// Flags of VORNVolInfoListBuild and the enumerations: without them such
// internal and expansion-unit volumes are left out.
inline constexpr int VOL_INFO_KEEP_BRICK = 1;  // volumes that hold gluster bricks
inline constexpr int VOL_INFO_KEEP_ATTR2 = 2;  // volumes whose attribute has bit 2

// One data volume of the table, mounted or not.
struct VOL_INFO {
    int num;            // from the mount point's path
    int kind;           // VOL_KIND_*
    int containerType;  // VOL_CNR_*
    FS_TYPE type;       // -1 when not mounted
    char szDevPath[32];
    int mounted;
    char szMountPath[32];
    uint64_t ullAvailBytes;  // 0 when not mounted
    uint64_t ullTotalBytes;  // 0 when not mounted
    int writable;            // mounted, not crashed and not read-only
    VOL_INFO *next;
};

// Appends a node for each row (at most one with bFirstOnly) to the list at
// *ppHead, in file order. 0, or -1 (*ppHead untouched).
int VORNVolInfoListBuild(VOL_INFO **ppHead, VOL_TAB *pVolTab, int bFirstOnly, int flags);

// The internal and expansion-unit volumes sorted by number, or null (the error
// record then says whether that is a failure: ERR_NONE when there are none).
VOL_INFO *VORNMountVolInfoEnum(int bFirstOnly, int flags);

// The volumes of the locations in `locationMask` (0: internal): internal and
// expansion-unit volumes sorted by number, then USB and eSATA volumes. Null
// when there are none.
VOL_INFO *VORNMountVolAllEnum(int bFirstOnly, int locationMask, int flags);

// Sorts by volume number, relinking the nodes; returns the new head.
VOL_INFO *VORNVolInfoListSort(VOL_INFO *pList);
void VORNVolInfoListFree(VOL_INFO *pList);
