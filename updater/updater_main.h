// The updater program: its process-wide settings, set once during start-up
// and option parsing and read by the stages, and its entry point.
#pragma once

#include "updater_boot.h"

// Widths of the settings, terminator included.
inline constexpr int UPDT_VOLUME_SIZE = 32;
inline constexpr int UPDT_PATCH_DIR_SIZE = 256;
inline constexpr int UPDT_LANG_SIZE = 8;
inline constexpr int UPDT_PROG_PATH_SIZE = 1024;

// The volume that receives the backup and the staged files ("/volume1").
extern char g_szUPDTVolume[UPDT_VOLUME_SIZE];
// The absolute patch directory of the upgrade; the -b / -f directory.
extern char g_szUPDTPatchDir[UPDT_PATCH_DIR_SIZE];
// The language of the pre-check's texts ("enu").
extern char g_szUPDTLang[UPDT_LANG_SIZE];
// argv[0], for the pre-check.
extern char g_szUPDTProgPath[UPDT_PROG_PATH_SIZE];
// -g.
extern int g_blUPDTGroupUpdate;
// The box boots from eMMC ("support_emmc_boot").
extern int g_blUPDTEmmcBoot;
// Running in the network-install environment (no "/initrd").
extern int g_blUPDTNetInstall;

// The working copies of the boot-file table, one per flash road, with their
// row counts.
extern UPDT_BOOT_FILE g_rgUPDTBootDevFiles[UPDT_BOOT_FILE_ROWS];
extern int g_cUPDTBootDevFiles;
extern UPDT_BOOT_FILE g_rgUPDTEmmcFiles[UPDT_BOOT_FILE_ROWS];
extern int g_cUPDTEmmcFiles;

// Exit statuses that the program's own steps give (the analysis, the hooks
// and the pre-check give theirs).
inline constexpr int UPDT_EXIT_BAD_PARAM = -1;    // bad options or parameters
inline constexpr int UPDT_EXIT_OPEN_CWD = 1;      // the current directory cannot be opened
inline constexpr int UPDT_EXIT_RETURN_CWD = 2;    // returning to it at the end failed
inline constexpr int UPDT_EXIT_CHDIR = 3;         // the patch directory cannot be entered
inline constexpr int UPDT_EXIT_MOUNT_ROOT = 5;    // the system partition cannot be mounted
inline constexpr int UPDT_EXIT_UNIQUE = 12;       // the patch is for another model
inline constexpr int UPDT_EXIT_BACKUP = 15;       // backing up the boot files
inline constexpr int UPDT_EXIT_INSTALL = 16;      // installing the boot files
inline constexpr int UPDT_EXIT_BOOT_LOADER = 19;  // boot-loader script or boot-file table
inline constexpr int UPDT_EXIT_FLASH = 21;        // boot or factory partition, BIOS
inline constexpr int UPDT_EXIT_STAGING = 26;      // moving the upgrade files to the volume
inline constexpr int UPDT_EXIT_MIGRATION = 61;    // the migration copy, on a dual-head box

// The program: parses the command line, runs one mode and returns the exit
// status (-1 for bad options or parameters).
int UPDTMain(int argc, char *argv[]);
