// Platform flags: the abilities of the model ("/etc.defaults/vorninfo.conf")
// and its running settings ("/etc/vorninfo.conf") as 1 / 0 answers. Most are
// read once per process; the dual-head and system-DR answers are also kept
// across processes by marker files under "/tmp". No query fails: a missing
// file, an absent key or a value too long for its buffer answers 0.
#pragma once

// 1 when `key` of the defaults file is "yes" in any letter case (value of at
// most 4 characters); read anew on every call.
int VLIBCConfDefKeyIsYes(const char *key);

// Read once per process, case-insensitive "yes" (at most 4 characters).
int VLIBCConfIsUsbunit();
int VLIBCConfSupportRaid();
int VLIBCConfIsBlockM2Sata();
int VLIBCConfIsRootOnIsolatedDisk();
int VLIBCConfSupportDiskCompatibility();
int VLIBCConfSupportDiskStatusDebug();
int VLIBCConfSupportMultipath();
int VLIBCConfSupportNVMe();
int VLIBCConfSupportSAS();
int VLIBCConfSupportVornDriveAbility();

// Read once per process, exact values (letter case matters).
int VLIBCConfIsAliZem();           // "ali_zem" is "yes"
int VLIBCConfSupportUart2();       // "supportuart2" is "yes"
int VLIBCConfIsVirtualPlatform();  // "vornbios" is "vgx64", "nextvgx64" or "vgcloud"

// "support_dual_head": "/tmp/.dualhead" or "/tmp/.not.dualhead" when present,
// else the defaults file, whose answer is then written as the marker. Kept in
// memory once known.
int VLIBCConfSupportDualHead();

// "runsystemdr" of the running settings, with the markers
// "/tmp/.systemdr.running" and "/tmp/.systemdr.not.running" as its only memory.
int VLIBCConfSystemdrRunning();

// Sets up an open serial device: 9600 baud, 8N1, no flow control, raw local
// mode. 0, or -1 for a negative descriptor.
int VLIBCSerialPortInit(int fd);

// Prints the build banner line on standard output.
void VLIBCBannerPrint();
