// The maker's M.2 adapter cards: which card carries a disk or network device.
#pragma once

#include <cstdint>

// Card model ids.
inline constexpr int M2C_MODEL_MC_A = 0;
inline constexpr int M2C_MODEL_MC_B = 1;
inline constexpr int M2C_MODEL_MC_C = 2;  // M.2 sockets and a network port
inline constexpr int M2C_MODEL_MC_D = 3;
inline constexpr int M2C_MODEL_ON_BOARD = 4;  // card-capable, but on no card
inline constexpr int M2C_MODEL_NONE = 5;      // not a card-capable device

// How a card is recognised: its PCIe switch lies `*Levels` path components
// above the real sysfs path of a device of that kind (negative: such
// devices are never on this card), and has these ids. Without subsystem ids
// the word at `offset` of the switch's configuration space, masked and
// shifted right, must equal `expected`.
struct M2_CARD_PCI_MATCH {
    int32_t m2cModelID;
    int32_t sataLevels;  // "nvc" and "sata" devices
    int32_t nvmeLevels;
    int32_t ethLevels;
    const char *szVendor;
    const char *szDevice;
    const char *szSubsystemVendor;  // null: none
    const char *szSubsystemDevice;  // null: none
    int32_t offset;
    uint32_t mask;
    int32_t shift;
    int32_t expected;
};

inline constexpr int M2_CARD_PCI_MATCH_COUNT = 4;
// The cards, in the order they are tried.
extern const M2_CARD_PCI_MATCH rgM2CardPciMatch[M2_CARD_PCI_MATCH_COUNT];

// The card model that carries the device (a disk name or "/dev/" path, or a
// network interface name): 0-3, M2C_MODEL_ON_BOARD or M2C_MODEL_NONE.
int M2CardModelIdGet(const char *szDevice);

// "MC-A" to "MC-D" and "ON-BOARD" for ids 0-4; null (logged) otherwise.
const char *M2CardNameGet(int m2cModelID);

// The model id of the first card whose switch is the PCI device at the
// sysfs path itself; M2C_MODEL_ON_BOARD for none, M2C_MODEL_NONE for null.
int M2CardPciModelIdGet(const char *szPciDevicePath);

// 1 when the PCI device at the sysfs path has the row's identity, else 0.
int M2CardPciMatch(const char *szPciDevicePath, const M2_CARD_PCI_MATCH *pMatch);

// 1 when the first word of the file begins with `szExpected`, else 0.
int M2CardPciAttrMatch(const char *szPath, const char *szExpected);
