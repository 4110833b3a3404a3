#include "updater_main.h"

char g_szUPDTVolume[UPDT_VOLUME_SIZE] = "/volume1";
char g_szUPDTPatchDir[UPDT_PATCH_DIR_SIZE] = "";
char g_szUPDTLang[UPDT_LANG_SIZE] = "enu";
char g_szUPDTProgPath[UPDT_PROG_PATH_SIZE] = "";
int g_blUPDTGroupUpdate = 0;
int g_blUPDTEmmcBoot = 0;
int g_blUPDTNetInstall = 0;

UPDT_BOOT_FILE g_rgUPDTBootDevFiles[UPDT_BOOT_FILE_ROWS] = {};
int g_cUPDTBootDevFiles = UPDT_BOOT_FILE_ROWS;
UPDT_BOOT_FILE g_rgUPDTEmmcFiles[UPDT_BOOT_FILE_ROWS] = {};
int g_cUPDTEmmcFiles = UPDT_BOOT_FILE_ROWS;
