// The upgrade mode of the program, for the program's own modules.
#pragma once

// What the command line asks of an upgrade.
struct UPDT_UPGRADE_OPTIONS {
    bool smallUpdate = false;     // -r
    bool forceMigration = false;  // -i: the migration copy on a small update too
    bool decompress = false;      // -x: always decompress the system archive
    bool doneLetterS = false;     // -s: the final progress letter is "S"
};

// Runs the upgrade sequence for the patch that holds the program `argv0`,
// then the exit path. The exit status.
int UPDTUpgrade(const char *argv0, const UPDT_UPGRADE_OPTIONS &opt, int bootDevice);

// The rollback of a failed run once the flash stage has run: the boot files
// of the boot-device table put back from the backup, the staged upgrade files
// removed. False when the boot files could not all be put back (the boot
// partition cannot be mounted, or a file failed): the backup must then stay,
// and the update log and syslog say where it is.
bool UPDTRollbackFlash();
