// Service configuration reader on arbitrary default, override and runtime
// files: the input holds the three contents separated by NUL bytes.
#include <json-c/json.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <vlibc/err.h>
#include <vlibc/list.h>
#include <vlibc/servicecfg.h>

#include "internal/vlibi_json.h"
#include "internal/vlibi_list.h"

namespace {

using vlibi::JsonPtr;
using vlibi::UniqueList;

// Indexed by the file type in PathOf, so the order must match the SERVICECFG_FILE_ values.
const char *const kDirs[] = {"/usr/vorn/etc/vornservice.d", "/usr/vorn/etc/vornservice.override",
                             "/run/vornservice/service"};
constexpr const char *kName = "fuzz";

// Aborting makes the fuzzer report the input as a crash.
void Check(bool ok) {
    if (!ok)
        std::abort();
}

std::string PathOf(int type) {
    return std::string(kDirs[type]) + "/" + kName + ".cfg";
}

void Write(const std::string &path, std::string_view data) {
    FILE *fp = std::fopen(path.c_str(), "w");
    Check(fp != nullptr);
    std::fwrite(data.data(), 1, data.size(), fp);
    std::fclose(fp);
}

// Equal as JSON text: json_object_equal never finds a NaN equal to itself.
bool Same(json_object *a, json_object *b) {
    return std::strcmp(json_object_to_json_string_ext(a, JSON_C_TO_STRING_PLAIN),
                       json_object_to_json_string_ext(b, JSON_C_TO_STRING_PLAIN)) == 0;
}

// Every key of `layer` stands in `merged` with the same value.
void CheckLayer(json_object *merged, json_object *layer) {
    json_object_object_foreach(layer, key, value) {
        json_object *seen = nullptr;
        Check(json_object_object_get_ex(merged, key, &seen));
        Check(Same(seen, value));
    }
}

void CheckNoDuplicates(SZ_LIST *list) {
    for (int i = 0; i < list->nItem; ++i)
        for (int j = i + 1; j < list->nItem; ++j)
            Check(std::strcmp(list->item[i], list->item[j]) != 0);
}

void CheckReads() {
    const bool valid = VORNServiceCfgValidate(PathOf(SERVICECFG_FILE_DEFAULT).c_str()) == 0;
    JsonPtr merged(VORNServiceCfgMergedRootGet(kName));
    // The default file alone decides whether there is a merged root: broken upper layers must not
    // prevent one, and good ones must not make up for a bad default.
    Check(valid == (merged != nullptr));
    if (merged) {
        // The layers as they are now (a non-object layer was deleted by the merge).
        JsonPtr override(VORNServiceCfgRootObjectGet(kName, SERVICECFG_FILE_OVERRIDE));
        JsonPtr runtime(VORNServiceCfgRootObjectGet(kName, SERVICECFG_FILE_RUNTIME));
        // A layer whose file was deleted must still read as an object, so neither may be null.
        Check(override && runtime);
        json_object_object_foreach(override.get(), key, value) {
            json_object *above = nullptr;
            // The runtime layer wins over the override. A key in both is left to CheckLayer below,
            // which expects the runtime value.
            if (!json_object_object_get_ex(runtime.get(), key, &above)) {
                json_object *seen = nullptr;
                Check(json_object_object_get_ex(merged.get(), key, &seen));
                Check(Same(seen, value));
            }
        }
        CheckLayer(merged.get(), runtime.get());
    }

    // The table ends with a row whose type is 0.
    for (const SERVICECFG_INFO_TYPE *row = VORNServiceCfgInfoTableGet(); row->type; ++row) {
        // A fresh list for each row, so that a duplicate can only come from within one type.
        UniqueList list;
        const int result = VORNServiceCfgConfigInfoGet(kName, row->type, list.Address());
        Check(result == 0 || result == -1);
        // With an invalid default file, each of these reads has to fail.
        Check(valid || result == -1);
        CheckNoDuplicates(list.Get());
    }

    // Small, so that longer values from the input exceed it; a result of 1 must still leave text
    // that ends inside the buffer.
    char value[8];
    const int found = VORNServiceCfgStringValueGet(kName, "auto_start", value, sizeof value);
    Check(found >= -1 && found <= 1);
    if (found == 1)
        Check(std::strlen(value) < sizeof value);
    int runKey = 0;
    if (VORNServiceCfgRunKeyGet(kName, &runKey) == 0)
        Check(runKey >= SERVICECFG_RUNKEY_RUN && runKey <= SERVICECFG_RUNKEY_PAUSE);
    const int enabled = VORNServiceIsEnabled(kName);
    Check(enabled == 0 || enabled == 1);
    const int package = VORNServiceIsPackage(kName);
    Check(package == 0 || package == 1);
}

// A list written is the list read back; the rest of its file stays as it was.
void CheckWrites() {
    UniqueList list;
    Check(VLIBCSzListPush(list.Address(), "zem-upgrade") >= 0);
    Check(VLIBCSzListPush(list.Address(), "other") >= 0);
    const SERVICECFG_INFO_TYPE *rows = VORNServiceCfgInfoTableGet();
    for (int type : {SERVICECFG_INFO_CUSTOM, SERVICECFG_INFO_UPSTART}) {
        const SERVICECFG_INFO_TYPE *row = rows;
        // The walk has no end test: both types must be in the table, or it would run past the
        // closing row.
        while (row->type != type)
            ++row;
        // Read anew for each type, since the round before may have written to the same file.
        JsonPtr before(VORNServiceCfgRootObjectGet(kName, row->fileType));
        if (!before) {
            // It held no object and was deleted: the write starts from nothing.
            Check(::access(PathOf(row->fileType).c_str(), F_OK) != 0);
            before.reset(json_object_new_object());
        }
        Check(VORNServiceCfgConfigInfoSet(kName, type, list.Get()) == 0);
        JsonPtr after(VORNServiceCfgRootObjectGet(kName, row->fileType));
        Check(after != nullptr);
        json_object *holder = after.get();
        // A row with szObject keeps its list one level down, inside that object; otherwise the key
        // stands at the top.
        if (row->szObject)
            Check(json_object_object_get_ex(after.get(), row->szObject, &holder));
        UniqueList back;
        // Two entries went in and exactly two must come back, so the write has to replace an array
        // from the input and not append to it.
        Check(VORNServiceCfgListGetFromArray(holder, row->szKey, back.Address()) == 2);
        Check(std::strcmp(VLIBCSzListGet(back.Get(), 0), "zem-upgrade") == 0);
        Check(std::strcmp(VLIBCSzListGet(back.Get(), 1), "other") == 0);
        const char *changed = row->szObject ? row->szObject : row->szKey;
        // Removes the top-level member that the write touched from both sides. With szObject that
        // is the whole object, so its other keys are not compared.
        json_object_object_del(before.get(), changed);
        json_object_object_del(after.get(), changed);
        // Same compares text, so the remaining members must also keep their order.
        Check(Same(before.get(), after.get()));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // A static initialiser runs once per process, so later inputs skip the directory creation.
    static const bool ready = [] {
        for (const char *dir : kDirs)
            std::filesystem::create_directories(dir);
        return true;
    }();
    (void)ready;

    std::string_view input(reinterpret_cast<const char *>(data), size);
    std::vector<std::string_view> parts;
    // Two cuts give three parts. With one NUL, as in A NUL B, the parts are "A", "B" and an empty
    // one; NULs after the second stay in the third part.
    for (int i = 0; i < 2; ++i) {
        size_t cut = input.find('\0');
        parts.push_back(input.substr(0, cut));
        input = cut == input.npos ? std::string_view() : input.substr(cut + 1);
    }
    parts.push_back(input);
    // All three files are rewritten for each input, because the checks change and delete them and
    // leftovers would make a result depend on earlier inputs.
    for (int type = 0; type < 3; ++type)
        Write(PathOf(type), parts[type]);

    // Reads come first, while the files still hold the input; CheckWrites then changes them.
    CheckReads();
    CheckWrites();

    // The enumeration keeps a valid default file and moves an invalid one aside.
    const bool valid = VORNServiceCfgValidate(PathOf(SERVICECFG_FILE_DEFAULT).c_str()) == 0;
    UniqueList names;
    Check(VORNServiceEnum(names.Address()) == 0);
    // Expects the default directory to hold no service but this one.
    Check(names.Get()->nItem == (valid ? 1 : 0));
    if (valid)
        Check(std::strcmp(VLIBCSzListGet(names.Get(), 0), kName) == 0);
    // An invalid file must be gone from its place. The unlink that follows clears its copy under
    // "error", so the next input starts without it.
    Check(::access(PathOf(SERVICECFG_FILE_DEFAULT).c_str(), F_OK) == (valid ? 0 : -1));
    ::unlink((std::string(kDirs[0]) + "/error/" + kName + ".cfg").c_str());
    return 0;
}
