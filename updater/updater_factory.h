// The factory partition (the boot device's first partition, which also holds
// the EFI boot files) and the BIOS.
#pragma once

// Factory-update masks of UPDTIsFactoryUpdateNeeded: 0 no update; bit 0 the
// directory "EFI/boot/" of the partition must match its checksum list; above
// 1 the partition's top directory must match its list; negative: the need
// cannot be told yet.
inline constexpr int UPDT_FACTORY_CHECK_EFI = 0x1;
// The top directory: any mask above 1 asks for it.
inline constexpr int UPDT_FACTORY_CHECK_TOP = 0x2;

// Which check the factory partition of this model needs (a mask as above).
// No model needs one: 0 once the hardware version is read, -1 when it cannot be.
int UPDTIsFactoryUpdateNeeded();

// The factory partition mounted at "/tmp/bootmnt" against its checksum lists
// as `mask` asks. 0, or -1 (a mask of 0 included).
int VORNFactoryVerifyPatch(int mask);

// The factory-partition check: 0 done or not needed, 21 failed, or the last
// negative mask after five tries without an answer. *abort is set to 1 when a
// group update must stop at once.
int UPDTUpgradeFactory(int *abort);

// The question UPDTUpgradeFactory asks; tests put their own. Null restores
// UPDTIsFactoryUpdateNeeded.
void UPDTSetFactoryUpdateQuery(int (*query)());

// The special factory update of a group update whose patch carries
// ".update_vornboot1": the RAM disk, kernel image and boot-loader settings
// copied onto the factory partition, with up to five tries. 0 or -1.
int UPDTUpgradeFactorySpecial();

// Flashes "bios.ROM" of the current directory when present: 0 no image or
// flashed, -1 failed. The tool's kernel module is removed on every way out.
int UPDTUpgradeBios();
