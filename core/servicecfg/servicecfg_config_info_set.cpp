#include <json-c/json.h>

#include <vlibc/err.h>
#include <vlibc/list.h>
#include <vlibc/servicecfg.h>

#include "internal/vlibi_json.h"
#include "internal/vlibi_servicecfg.h"

using vlibi::JsonPtr;

namespace {

JsonPtr ArrayOf(SZ_LIST *list) {
    JsonPtr array(json_object_new_array());
    for (int i = 0; array && i < list->nItem; ++i) {
        JsonPtr item(json_object_new_string(VLIBCSzListGet(list, i)));
        if (!item || json_object_array_add(array.get(), item.get()) != 0)
            return nullptr;
        item.release();
    }
    return array;
}

}  // namespace

int VORNServiceCfgConfigInfoSet(const char *szService, int type, SZ_LIST *pList) {
    const SERVICECFG_INFO_TYPE *row = vlibi::ServiceCfgInfoRow(type);
    if (!szService || !row) {
        VLIBC_ERR_SET(ERR_BAD_PARAM);
        return -1;
    }
    // The row's file alone: the merged view is never written back.
    JsonPtr root(VORNServiceCfgRootObjectGet(szService, row->fileType));
    if (!root) {
        VLIBC_LOG_ERR("Failed to get json object for set service config info");
        return -1;
    }
    if (!json_object_is_type(root.get(), json_type_object)) {
        VLIBC_ERR_SET(ERR_FORMAT);
        return -1;
    }
    json_object *holder = root.get();
    if (row->szObject) {
        if (!json_object_object_get_ex(root.get(), row->szObject, &holder) ||
            !json_object_is_type(holder, json_type_object)) {
            JsonPtr fresh(json_object_new_object());
            holder = fresh.get();
            if (!holder || !vlibi::JsonAdd(root.get(), row->szObject, std::move(fresh))) {
                VLIBC_ERR_SET(ERR_OUT_OF_MEMORY);
                return -1;
            }
        }
    }
    json_object_object_del(holder, row->szKey);
    if (pList && pList->nItem > 0) {
        JsonPtr array = ArrayOf(pList);
        if (!array || !vlibi::JsonAdd(holder, row->szKey, std::move(array))) {
            VLIBC_ERR_SET(ERR_OUT_OF_MEMORY);
            return -1;
        }
    }
    return VORNServiceCfgRootObjectSetByType(szService, root.get(), row->fileType);
}
