// Version facts of the running system, or of a system on a mounted disk, and
// of the patch, and the upgrade-path rule between them.
#pragma once

#include <cstdint>

struct UPDT_SYS_INFO {
    int32_t major;
    int32_t minor;
    int32_t version;  // major * 100 + minor % 100: 6.2 is 602
    int32_t buildnumber;
    int32_t buildphase;
    char productversion[33];
    char unique[129];  // the model key
    char osName[9];    // "ZEM" when the configuration names none
};

struct UPDT_PATCH_INFO {
    char unique[129];
    char productversion[33];
    int32_t major;
    int32_t minor;
    int32_t buildphase;
    int32_t buildnumber;
    int32_t version;
    // Sizes in KB once extracted.
    int64_t extractsize;
    int64_t packageextractsize;
    int64_t indexdbextractsize;
    int64_t vornhdpackimgextractsize;
};

// Error numbers handed back through `err`; they become the program's exit status.
inline constexpr int UPDT_ERR_SYS_VERSION = 6;
inline constexpr int UPDT_ERR_PATCH_VERSION = 7;
inline constexpr int UPDT_ERR_SYS_UNIQUE = 8;
inline constexpr int UPDT_ERR_PATCH_UNIQUE = 9;
inline constexpr int UPDT_ERR_NOT_NEWER = 10;
inline constexpr int UPDT_ERR_MAJOR_VERSION = 13;
inline constexpr int UPDT_ERR_TOO_OLD = 20;

// Reads the facts of the system under `root` ("/" for the running one,
// "/tmpRoot" for a mounted disk). 0, or -1 with the error number in *err
// (null arguments: -1, err untouched).
int UPDTGetSysInfo(const char *root, UPDT_SYS_INFO *out, int *err);

// 1 when `path` is a regular file, readable by its owner and not empty: what
// a patch's "VERSION" file must be. Else 0.
int UPDTIsVersionFileUsable(const char *path);

// Reads the facts of the patch in `dir` from its file "VERSION". 0 or -1 as above.
int UPDTGetPatchInfo(const char *dir, UPDT_PATCH_INFO *out, int *err);

// Whether the system may take the patch: 0, or -1 with the error number in
// *err. A system too old for it is told the version to pass through first in
// the message file. `networkInstall` skips that rule and, like `allowSame`,
// accepts a patch of the same build. Logs the upgrade path to the update log.
int UPDTCheckVersion(const UPDT_SYS_INFO *sys, const UPDT_PATCH_INFO *patch, int networkInstall,
                     int allowSame, int *err);
