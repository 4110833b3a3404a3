// PCI identities that the hardware library recognises.
#pragma once

#include <cstdint>

// The maker's own PCI subsystem vendor id, which its adapter cards and its
// NVMe drives carry.
inline constexpr uint16_t VORN_PCI_SUBSYSTEM_VENDOR_ID = 0x7e11;
