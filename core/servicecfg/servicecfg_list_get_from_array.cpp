#include <json-c/json.h>

#include <cstring>

#include <vlibc/err.h>
#include <vlibc/list.h>
#include <vlibc/servicecfg.h>

namespace {

// Exact compare in any list: the list's own finder refuses case-sorted lists.
bool Holds(SZ_LIST *list, const char *s) {
    if (list->type != SZ_LIST_SORTED_NOCASE)
        return VLIBCSzListFind(list, s) >= 0;
    for (int i = 0; i < list->nItem; ++i) {
        if (std::strcmp(VLIBCSzListGet(list, i), s) == 0)
            return true;
    }
    return false;
}

}  // namespace

int VORNServiceCfgListGetFromArray(json_object *pObj, const char *szKey, SZ_LIST **ppList) {
    if (!pObj || !szKey || !ppList || !*ppList) {
        VLIBC_ERR_SET(ERR_BAD_PARAM);
        return -1;
    }
    json_object *array = nullptr;
    if (!json_object_object_get_ex(pObj, szKey, &array) ||
        !json_object_is_type(array, json_type_array))
        return 0;
    const size_t count = json_object_array_length(array);
    for (size_t i = 0; i < count; ++i) {
        json_object *item = json_object_array_get_idx(array, i);
        if (!json_object_is_type(item, json_type_string))
            continue;
        const char *text = json_object_get_string(item);
        if (!Holds(*ppList, text) && VLIBCSzListPush(ppList, text) < 0)
            return -1;
    }
    return (*ppList)->nItem;
}
