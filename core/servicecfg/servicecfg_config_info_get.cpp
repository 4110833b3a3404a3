#include <json-c/json.h>

#include <vlibc/err.h>
#include <vlibc/servicecfg.h>

#include "internal/vlibi_json.h"
#include "internal/vlibi_servicecfg.h"

namespace {

constexpr SERVICECFG_INFO_TYPE kInfoTable[] = {
    {SERVICECFG_INFO_VOLUME, "volume", "required_resource", SERVICECFG_FILE_OVERRIDE},
    {SERVICECFG_INFO_SHARE, "share", "required_resource", SERVICECFG_FILE_OVERRIDE},
    {SERVICECFG_INFO_CUSTOM, "custom", nullptr, SERVICECFG_FILE_RUNTIME},
    {SERVICECFG_INFO_UPSTART, "upstart", "init_job_map", SERVICECFG_FILE_OVERRIDE},
    {SERVICECFG_INFO_SYSV, "sysv", "init_job_map", SERVICECFG_FILE_OVERRIDE},
    {SERVICECFG_INFO_REQUIRED_SERVICE, "required_vornservice", nullptr, SERVICECFG_FILE_OVERRIDE},
    {SERVICECFG_INFO_CONFLICT_SERVICE, "conflict_vornservice", nullptr, SERVICECFG_FILE_OVERRIDE},
    {SERVICECFG_INFO_FIREWALL_SECTION, "firewall_section_map", nullptr, SERVICECFG_FILE_OVERRIDE},
    {SERVICECFG_INFO_REQUEST_SERVICE, "request_service", nullptr, SERVICECFG_FILE_OVERRIDE},
    {0, nullptr, nullptr, 0},
};

}  // namespace

namespace vlibi {

const SERVICECFG_INFO_TYPE *ServiceCfgInfoRow(int type) {
    for (const SERVICECFG_INFO_TYPE *row = kInfoTable; row->type != 0; ++row) {
        if (row->type == type)
            return row;
    }
    return nullptr;
}

}  // namespace vlibi

const SERVICECFG_INFO_TYPE *VORNServiceCfgInfoTableGet() {
    return kInfoTable;
}

int VORNServiceCfgConfigInfoGet(const char *szService, int type, SZ_LIST **ppList) {
    const SERVICECFG_INFO_TYPE *row = vlibi::ServiceCfgInfoRow(type);
    if (!szService || !ppList || !*ppList || !row) {
        VLIBC_ERR_SET(ERR_BAD_PARAM);
        return -1;
    }
    vlibi::JsonPtr root(VORNServiceCfgMergedRootGet(szService));
    if (!root)
        return -1;
    if (!json_object_is_type(root.get(), json_type_object)) {
        VLIBC_ERR_SET(ERR_FORMAT);
        return -1;
    }
    json_object *holder = root.get();
    if (row->szObject) {
        if (!json_object_object_get_ex(root.get(), row->szObject, &holder))
            return 0;
        if (!json_object_is_type(holder, json_type_object)) {
            VLIBC_ERR_SET(ERR_FORMAT);
            return -1;
        }
    }
    return VORNServiceCfgListGetFromArray(holder, row->szKey, ppList) < 0 ? -1 : 0;
}
