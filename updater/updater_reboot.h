// The reboot-command guard: for the time of an upgrade the program itself
// stands in for the system's "/sbin/reboot", and a reboot then arms the next
// power-on a few minutes ahead and powers the box off instead.
#pragma once

// Saves "/sbin/reboot" as "/sbin/reboot.bak", makes "/sbin/poweroff" and
// "/sbin/halt" copies of the saved command and copies the running program
// onto "/sbin/reboot". 0, or -1: refused when a saved command already exists;
// a failure after the first step puts the system's commands back.
int UPDTRebootGuardInstall();

// Puts the saved command back as "/sbin/reboot", with "/sbin/poweroff" and
// "/sbin/halt" as symbolic links to it. 0, or -1 (each failed step logged).
int UPDTRebootGuardRestore();

// 1 when `argv0` does not name "reboot" (nothing done); 0 after handling a
// reboot: the power-on is armed and, when that worked, "/sbin/poweroff" run.
// -1 for a null name.
int UPDTRebootGuardRun(const char *argv0);

// Stops the hardware-control daemon (up to 5 seconds, then SIGKILL) and arms
// the next power-on, 2 or 3 minutes from now. 0, or non-zero.
int UPDTPowerOnSchedule();
