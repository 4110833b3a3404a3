// The boot device: the boot lock shared with the appliance's other
// processes, and the boot and factory partitions mounted at "/tmp/bootmnt".
#pragma once

// 1 when the box has the separate two-partition boot device.
int VORNBootDeviceExist();

// Mounts the boot partition at "/tmp/bootmnt" under the boot lock: 0, with
// the lock held until VORNBootPartitionUmount; -1 with nothing held.
int VORNBootPartitionMount();
// Unmounts it and releases the lock; always 0. Only after a successful mount.
int VORNBootPartitionUmount();
