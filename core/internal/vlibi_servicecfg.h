// Internal steps of the service configuration shared by its source files.
#pragma once

#include <json-c/json.h>

#include <vlibc/servicecfg.h>

namespace vlibi {

// Paths hold at most this many characters.
inline constexpr int kServiceCfgPathMax = 4095;

inline constexpr char kServiceCfgDefaultDir[] = "/usr/vorn/etc/vornservice.d";

// The row of the list table for `type`, or null.
const SERVICECFG_INFO_TYPE *ServiceCfgInfoRow(int type);

// The key rules over a parsed file (`root` null: the file did not parse),
// logged and recorded as VORNServiceCfgValidate does. 0 / -1.
int ServiceCfgValidateParsed(json_object *root, const char *path);

}  // namespace vlibi
