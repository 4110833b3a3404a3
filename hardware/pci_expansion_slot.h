// The PCI expansion slot that holds a block device, from section "pci" of
// "/etc.defaults/extensionPorts" (keys "pci<N>", values PCI addresses).
#pragma once

namespace vornhw {

inline constexpr char kExtensionPortsFile[] = "/etc.defaults/extensionPorts";

// N of the first key, in the hash's key order, whose address begins with a
// component of the real path of "/sys/block/<name>" (walked from the root);
// -1 when none does or on failure. Log lines carry the caller's place.
int PciExpansionSlotFind(const char *szName, const char *file, int line);

}  // namespace vornhw

#define VORN_PCI_EXPANSION_SLOT_FIND(name) \
    vornhw::PciExpansionSlotFind((name), VORN_SOURCE_FILE, __LINE__)
