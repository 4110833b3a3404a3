// Service configuration: the JSON description of every system service, kept
// in a default, an override and a runtime file per service.
#pragma once

#include <vlibc/list.h>

// The lists that can be read and written by type (one bit per list).
inline constexpr int SERVICECFG_INFO_CUSTOM = 0x80;  // "custom", in the runtime file

// Appends the names of the services to *ppList. 0 / -1.
int VORNServiceEnum(SZ_LIST **ppList);

// 1 when the service belongs to an installed package, else 0.
int VORNServiceIsPackage(const char *szService);

// Appends the strings of the list `type` of the service's merged
// configuration to *ppList. 0 / -1.
int VORNServiceCfgConfigInfoGet(const char *szService, int type, SZ_LIST **ppList);

// Writes `list` as the list `type` of the service (an empty or null list
// removes it). 0 / -1.
int VORNServiceCfgConfigInfoSet(const char *szService, int type, SZ_LIST *list);
