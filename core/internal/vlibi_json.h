// Ownership of json-c objects: one reference, given back with json_object_put.
#pragma once

#include <json-c/json.h>

#include <memory>

namespace vlibi {

struct JsonPut {
    void operator()(json_object *obj) const { json_object_put(obj); }
};
using JsonPtr = std::unique_ptr<json_object, JsonPut>;

// Puts `value` under `key` (replacing what was there); the reference passes to
// `obj`, or is given back when the key cannot be added. False on failure.
inline bool JsonAdd(json_object *obj, const char *key, JsonPtr value) {
    if (json_object_object_add(obj, key, value.get()) != 0)
        return false;
    value.release();
    return true;
}

}  // namespace vlibi
