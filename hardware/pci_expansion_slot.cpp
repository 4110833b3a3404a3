#include "pci_expansion_slot.h"

#include <climits>
#include <cstdlib>
#include <string>
#include <string_view>

#include <vlibc/err.h>
#include <vlibc/file.h>
#include <vlibc/hash.h>
#include <vlibc/list.h>

#include "internal/vlibi_list.h"
#include "internal/vlibi_pairs.h"
#include "internal/vlibi_scan.h"

namespace vornhw {

namespace {

#define SLOT_LOG(fmt, ...) syslog(LOG_ERR, "%s:%d " fmt, file, line __VA_OPT__(, ) __VA_ARGS__)

// The N of "pci<N>", or nothing.
bool SlotOfKey(std::string_view key, int &slot) {
    if (!key.starts_with("pci"))
        return false;
    key.remove_prefix(3);
    return vlibi::ScanInt(key, slot) == vlibi::ScanResult::kOk;
}

}  // namespace

int PciExpansionSlotFind(const char *szName, const char *file, int line) {
    vlibi::UniqueHash addresses(1024);
    if (!addresses) {
        SLOT_LOG("fail to allocate pshPCIDeviceIds");
        return -1;
    }
    vlibi::UniqueList keys(1024);
    if (!keys) {
        SLOT_LOG("fail to allocate pslPCIKeys");
        return -1;
    }
    if (VLIBCFileGetSection(kExtensionPortsFile, "pci", addresses.Address()) <= 0) {
        SLOT_LOG("fail to get all pci device Ids from %s", kExtensionPortsFile);
        return -1;
    }
    if (VLIBCSzHashEnumKey(addresses.Get(), keys.Address()) <= 0) {
        SLOT_LOG("fail to enum all pci device ports");
        return -1;
    }
    const std::string block = std::string("/sys/block/") + szName;
    char resolved[PATH_MAX];
    if (!realpath(block.c_str(), resolved)) {
        SLOT_LOG("Fail to get real path of %s", block.c_str());
        return -1;
    }

    std::string_view rest(resolved);
    while (!rest.empty()) {
        const size_t slash = rest.find('/');
        const std::string_view component = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
        // An empty component would match every address.
        if (component.empty())
            continue;
        for (int i = 0; i < keys.Get()->nItem; ++i) {
            const char *key = VLIBCSzListGet(keys.Get(), i);
            if (!key) {
                SLOT_LOG("fail to get pci device sequence");
                continue;
            }
            const char *address = VLIBCSzHashGetValue(addresses.Get(), key);
            if (!address) {
                SLOT_LOG("find no pci device id");
                continue;
            }
            if (!std::string_view(address).starts_with(component))
                continue;
            int slot = 0;
            if (!SlotOfKey(key, slot)) {
                SLOT_LOG("Fail to paring pci slot from %s", key);
                return -1;
            }
            return slot;
        }
    }
    return -1;
}

}  // namespace vornhw
