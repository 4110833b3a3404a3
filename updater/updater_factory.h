// The factory partition (the boot device's first partition, which also holds
// the EFI boot files) and the BIOS.
#pragma once

// The factory-partition check: 0 done or not needed, 21 failed, or the last
// negative mask after five tries without an answer. *abort is set to 1 when a
// group update must stop at once.
int UPDTUpgradeFactory(int *abort);

// The special factory update of a group update whose patch carries
// ".update_vornboot1": the RAM disk, kernel image and boot-loader settings
// copied onto the factory partition, with up to five tries. 0 or -1.
int UPDTUpgradeFactorySpecial();

// Flashes "bios.ROM" of the current directory when present: 0 no image or
// flashed, -1 failed.
int UPDTUpgradeBios();
