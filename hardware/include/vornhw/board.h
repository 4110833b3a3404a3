// Board facts.
#pragma once

// The system partition's device path into `buf` of `size` bytes: 0, or -1.
int DiskSysDevicePathGet(char *buf, int size);
