// The box's serial number. A high-availability pair answers with the pair's
// serial on both nodes, a dual-head box has none, an ordinary box reads the
// kernel's. A serial that does not fit the caller's buffer comes back as a
// zeroed buffer with result 0 and ERR_BAD_PARAM recorded.
#pragma once

// The box serial: the pair's when the pair runs, -1 (nothing recorded, buffer
// untouched) on a dual-head box, else the kernel's. 0, or -1.
int VORNSerialNumberGet(char *buf, int size);
// The same for the custom serial.
int VORNCustomSerialNumberGet(char *buf, int size);

// "/proc/sys/kernel/vorn_serial" and "/proc/sys/kernel/vorn_custom_serial".
int VORNKernelSerialNumberGet(char *buf, int size);
int VORNKernelCustomSerialNumberGet(char *buf, int size);
// which 0: the serial, 1: the custom serial. At most 35 bytes are read and
// one trailing newline removed. 0, or -1 (ERR_BAD_PARAM for a null buffer or
// a size below 1; nothing recorded for another `which` or a missing file).
int VORNKernelSerialNumberRead(char *buf, int size, int which);

// The container-hosted edition's serial file, read as the kernel's (ERR_OPEN,
// ERR_READ; bad arguments are logged).
int VORNDzemSerialNumberGet(char *szSerial, int cbSize);

// The first line of "/tmp/vorn-chassis-serial-number" (at most 35
// characters), blanks and one pair of double quotes trimmed, cut to size-1
// characters. 0, or -1 (ERR_OPEN, ERR_READ).
int VORNChassisSerialNumberGet(char *buf, int size);

// 0: this system is not the container-hosted edition.
int VORNIsContainerEdition();
