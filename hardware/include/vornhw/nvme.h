// NVMe disks: identify-controller facts and temperature through the NVMe
// tool "/usr/sbin/nvme", and where a disk sits (its slot) from per-model and
// per-card tables matched against its PCI path.
#pragma once

#include <cstdint>

inline constexpr char VORN_NVME_TOOL[] = "/usr/sbin/nvme";
// Subcommands of the tool, as it spells them.
inline constexpr char VORN_NVME_ID_CTRL[] = "--id-ctrl";
inline constexpr char VORN_NVME_SMART_LOG[] = "smart-log";
inline constexpr int VORN_NVME_ID_CTRL_SIZE = 4096;
inline constexpr int VORN_NVME_SMART_LOG_SIZE = 512;

// Slot types.
inline constexpr uint32_t NVME_SLOT_CARD = 1;  // adapter-card slot (and the fallback)
inline constexpr uint32_t NVME_SLOT_M2 = 2;    // the model's own M.2 slot
inline constexpr uint32_t NVME_SLOT_U2 = 3;    // U.2 bay

struct NVME_SLOT_INFO {
    const char *rootPortAddress;  // searched for in the root port's PCI address
    uint32_t slotNumber;          // 1 or 2
    uint32_t portKind;            // 2 internal, 3 M.2/cache, 1 blocked
    uint32_t slotType;            // NVME_SLOT_*
};

struct NVME_MODEL_SPEC {
    int32_t count;
    NVME_SLOT_INFO slots[4];
};

// 1 when NVMe is supported and the name contains "nvme", else 0.
int VORNNVMeSupportCheck(const char *szDevice);

// Identify-controller facts, copied as the drive gives them: 0, or -1.
int VORNNVMeFirmAndSerialRead(const char *szDevice, char *szFirmware, int cbFirmware,
                              char *szSerial, int cbSerial);
int VORNNVMeDiskModelGet(const char *szDevice, char *szBuf, int cbBuf);
int VORNNVMeDiskVendorGet(const char *szDevice, char *szBuf, int cbBuf);
// The composite temperature in degrees Celsius, or -1.
int VORNNVMeTemperatureGet(const char *szDevice);
int VORNNVMeIdentifyCtrlGet(const char *szDevice, unsigned char *pBuf);
// Exactly `size` bytes of the tool's raw output for `subcmd`: 0, or -1.
int VORNNVMeCmdRawBinaryGet(const char *szDevice, const char *szSubcmd, void *pBuf, int size);

// "/dev/" + device unless it begins with "/dev": 0, or -1.
int VORNNVMeDevPrefixAdd(const char *szDevice, char *szOut, int cbOut);
// The disk's name without "/dev/" and partition: 0, or -1 (also when the
// path does not fit in cbDevName).
int VORNNVMeDevNameGet(const char *szPath, char *szName, int cbDevName);
// The model from the kernel's hardware version: 0, or -1.
int VORNNVMeModelNameGet(char *szBuf, int cbBuf);
// The slot table of the device's card or of the model (constant data).
int VORNNVMeModelSpecGet(const NVME_MODEL_SPEC **ppSpec, const char *szDevice);
const NVME_SLOT_INFO *VORNNVMeSlotInfoGet(const char *szDevice);
// The slot's port kind / whether it is a U.2 bay; 0 without a slot.
int VORNNVMeDevPortGet(const char *szDevice);
int VORNNVMeDevIsU2Slot(const char *szDevice);
// The index and slot the appliance shows for the disk: 0, or -1.
int VORNNVMeDevLocGet(const char *szDevice, int *pIndex, int *pSlot);
