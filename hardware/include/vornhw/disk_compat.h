// Disk vendor tests used by the compatibility lookup, the identity reader
// and the disk-action matcher.
#pragma once

// 1 when the extended regular expression matches the disk's vendor name
// (letter case counts; an empty pattern matches every disk), 0 when not or
// on error.
int DiskVendorMatch(const char *szDevice, const char *szPattern);
// 1 maker-branded, 0 not, -1 for a null device.
int DiskIsVornatic(const char *szDevice);
