// The maker's M.2 adapter cards for HardwareBox fixtures: a card of a given
// model in a PCIe slot, with the switch identity the hardware library
// recognises it by. Header only: only tests that link the hardware library
// include it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>

#include <vornhw/m2.h>
#include <vornhw/pci.h>

#include "hardware_box.h"

namespace vorn::test {

// A PCI id as sysfs writes it ("0x7e11").
inline std::string PciIdText(uint16_t id) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%04x", id);
    return text;
}

// The ids of a card model's switch; the maker's subsystem vendor on the
// cards that carry one.
inline PciIds M2CardSwitchIds(int model) {
    const std::string maker = PciIdText(VORN_PCI_SUBSYSTEM_VENDOR_ID);
    switch (model) {
        case M2C_MODEL_MC_A:
        case M2C_MODEL_MC_B:
            return {"0x111d", "0x806e", "0x0000", "0x0000"};
        case M2C_MODEL_MC_C:
            return {"0x1b21", "0x2824", maker, "0x2002"};
        case M2C_MODEL_MC_D:
            return {"0x1b21", "0x2824", maker, "0x3001"};
    }
    throw std::invalid_argument("no M.2 card model " + std::to_string(model));
}

// The card of `model` (M2C_MODEL_MC_A to M2C_MODEL_MC_D) behind the root
// port `slot`; MC-A and MC-B differ in the field at bits 7-10 of the
// switch's configuration word 0x420.
inline AdapterCard M2Card(HardwareBox &box, const PciNode &slot, int model) {
    AdapterCard card = box.Card(slot, M2CardSwitchIds(model));
    if (model == M2C_MODEL_MC_A || model == M2C_MODEL_MC_B)
        card.switchPort.ConfigWord(0x420, static_cast<uint32_t>(model) << 7);
    return card;
}

}  // namespace vorn::test
