// Service configuration: one JSON object per system service, kept in a default,
// an override and a runtime file and read merged.
#pragma once

#include <vlibc/list.h>

struct json_object;

// The files of a service, by rising precedence (%s is the service name).
inline constexpr int SERVICECFG_FILE_DEFAULT = 0;   // "/usr/vorn/etc/vornservice.d/%s.cfg"
inline constexpr int SERVICECFG_FILE_OVERRIDE = 1;  // "/usr/vorn/etc/vornservice.override/%s.cfg"
inline constexpr int SERVICECFG_FILE_RUNTIME = 2;   // "/run/vornservice/service/%s.cfg"

// The string lists that can be read and written by type; a request names one.
inline constexpr int SERVICECFG_INFO_VOLUME = 0x1;
inline constexpr int SERVICECFG_INFO_SHARE = 0x2;
inline constexpr int SERVICECFG_INFO_UPSTART = 0x4;
inline constexpr int SERVICECFG_INFO_SYSV = 0x8;
inline constexpr int SERVICECFG_INFO_REQUIRED_SERVICE = 0x10;
inline constexpr int SERVICECFG_INFO_CONFLICT_SERVICE = 0x20;
inline constexpr int SERVICECFG_INFO_FIREWALL_SECTION = 0x40;
inline constexpr int SERVICECFG_INFO_CUSTOM = 0x80;
inline constexpr int SERVICECFG_INFO_REQUEST_SERVICE = 0x100;

// One row of the list table: the list's key, the object that holds it (null:
// the top level) and the file that a write of the list goes to.
struct SERVICECFG_INFO_TYPE {
    int type;
    const char *szKey;
    const char *szObject;
    int fileType;
};

// Run keys.
inline constexpr int SERVICECFG_RUNKEY_RUN = 1;    // starts at boot
inline constexpr int SERVICECFG_RUNKEY_STOP = 2;   // does not
inline constexpr int SERVICECFG_RUNKEY_PAUSE = 3;  // paused

// The file of `type` for a service, cut to cbPath. 0 / -1. A name that holds
// "/", begins with "." or is empty is refused (ERR_BAD_PARAM).
int VORNServiceCfgConfigPathGet(int type, const char *szServ, char *szPath, int cbPath);

// The object of one file (the caller releases it with json_object_put), or
// null. The default file must exist and be valid; an absent or unparsable
// override or runtime file reads as an empty object, and one that holds
// something other than an object is deleted.
json_object *VORNServiceCfgRootObjectGet(const char *szServ, int type);
// The default object with the override's and then the runtime's top-level keys
// put in place (caller releases), or null.
json_object *VORNServiceCfgMergedRootGet(const char *szService);
// Puts every top-level key of src into dst, replacing dst's value whole.
void VORNServiceCfgObjectMerge(json_object *src, json_object *dst);

// Writes the object to szPath (mode 0644, directory created) through a
// temporary file and a rename. 0 / -1.
int VORNServiceCfgRootObjectSet(const char *szPath, json_object *pObj);
int VORNServiceCfgRootObjectSetByType(const char *szService, json_object *pObj, int type);

// Appends the strings of the array at szKey that *ppList lacks: the list's
// item count, 0 when there is no such array, -1 on failure.
int VORNServiceCfgListGetFromArray(json_object *pObj, const char *szKey, SZ_LIST **ppList);
// Appends the merged list of `type` to *ppList. 0 / -1.
int VORNServiceCfgConfigInfoGet(const char *szService, int type, SZ_LIST **ppList);
// Replaces the list of `type` in its file; a null or empty list removes it. 0 / -1.
int VORNServiceCfgConfigInfoSet(const char *szService, int type, SZ_LIST *pList);

// A merged string value, cut to cbBuf-1 characters: 1 found, 0 absent, -1 failure.
int VORNServiceCfgStringValueGet(const char *szService, const char *szKey, char *szBuf, int cbBuf);
// The run key from "auto_start" and "pause". 0 / -1.
int VORNServiceCfgRunKeyGet(const char *szService, int *pRunKey);

// 0 when the file is JSON that follows the key rules, else -1.
int VORNServiceCfgValidate(const char *szPath);

// Appends the full path of every valid default file; invalid ones are moved
// into the "error" directory beside them. 0 / -1.
int VORNServiceCfgEnum(SZ_LIST **ppList);
// Appends the names of the services that VORNServiceCfgEnum finds. 0 / -1.
int VORNServiceEnum(SZ_LIST **ppList);

// 1 when "is_package" is exactly "yes", else 0.
int VORNServiceIsPackage(const char *szService);
// 1 when the service runs or is paused, else 0.
int VORNServiceIsEnabled(const char *szService);

// The list table, ended by a row of type 0.
const SERVICECFG_INFO_TYPE *VORNServiceCfgInfoTableGet();
