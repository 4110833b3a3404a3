// The disk action description: XML files that name, per disk model,
// firmware, vendor, adapter card, build range and location, the special
// treatment a disk needs (power management, queueing, write cache, SCT...).
// A lookup answers which actions apply to one disk: a mask of action codes
// and the list of matching actions with their extra text.
#pragma once

#include <cstdint>

inline constexpr char SZF_DISK_ACTION_XML[] = "/var/lib/diskaction/diskaction.xml";
inline constexpr char SZF_DISK_ACTION_XPATH[] = "/disk_control/disk";
// "%s": the appliance model as the compatibility database names it
// ("upnpmodelname", lower-cased).
inline constexpr char SZF_DISK_ACTION_CUSTOM_XML[] = "/var/lib/diskaction/%s_diskaction_custom.xml";
inline constexpr char SZF_DISK_ACTION_CUSTOM_XPATH[] = "/disk_control_custom/disk";

// Action codes: bit (1 << code) of the action mask.
inline constexpr int DISK_ACTION_APM_255 = 0;
inline constexpr int DISK_ACTION_APM_254 = 1;
inline constexpr int DISK_ACTION_NCQ_OFF = 2;
inline constexpr int DISK_ACTION_NCQ_ON = 3;
inline constexpr int DISK_ACTION_WD_IDLE_CHECK = 4;
inline constexpr int DISK_ACTION_DSLEEP_WCACHE_OFF = 5;
inline constexpr int DISK_ACTION_WD_IDLE_OFF = 6;
inline constexpr int DISK_ACTION_WCACHE_OFF = 7;
inline constexpr int DISK_ACTION_HIBERNATION_OFF = 8;
inline constexpr int DISK_ACTION_DSLEEP_OFF = 9;
inline constexpr int DISK_ACTION_TIMEOUT_15 = 10;
inline constexpr int DISK_ACTION_TIMEOUT_23 = 11;
inline constexpr int DISK_ACTION_SECERA_OFF = 12;
inline constexpr int DISK_ACTION_EPC_OFF = 13;
inline constexpr int DISK_ACTION_SCT_OFF = 14;
inline constexpr int DISK_ACTION_WCACHE_OFF_DISABLE = 15;
inline constexpr int DISK_ACTION_TRIM_OFF = 16;
inline constexpr int DISK_ACTION_DZAT_OFF = 17;
inline constexpr int DISK_ACTION_DSL_OFF = 18;
inline constexpr int DISK_ACTION_NCQ_ADJUST = 19;
inline constexpr int DISK_ACTION_DUMMY = 20;
inline constexpr int DISK_ACTION_START_STOP = 21;
inline constexpr int DISK_ACTION_UNKNOWN = 22;  // a word outside the table

// One "disk" element of a description (zeroed before use).
struct DISK_ACTION_ENTRY {
    char model[32];        // extended regular expression, or "ALL"
    char firmware[32];     // must occur in the disk's firmware (any case)
    char serial[32];       // kept, not matched
    char actionName[32];   // the canonical action word
    char eunit[32];        // part of the expansion unit's name, or "ALL"
    int32_t internal;      // 1: internal disks only
    char version[32];      // build ranges "lo-hi,...,lo-$"
    char vendor[32];       // extended regular expression
    char adaptercard[32];  // extended regular expression ("ON-BOARD": on no card)
    int32_t action;        // DISK_ACTION_*
    char extraInfo[32];
};
static_assert(sizeof(DISK_ACTION_ENTRY) == 296);

// The parsed entries of one or more descriptions; `entries` is a heap array
// of at least `count` entries, freed with DiskActionTableFree.
struct DISK_ACTION_TABLE {
    int32_t count;
    DISK_ACTION_ENTRY *entries;
};

// One matching action; the caller frees the list with DiskActionListFree.
struct DISK_ACTION_LIST {
    int32_t action;
    DISK_ACTION_LIST *next;
    char extraInfo[32];
};
static_assert(sizeof(DISK_ACTION_LIST) == 48);

// The actions that apply to the disk "/dev/<name>": 0 with *pActionMask and
// *ppList (null when nothing matches; it must be null on entry) set, or -1
// (ERR_DISK_ACTION when a description cannot be parsed).
int DiskConfigDiskActionGet(const char *szDevice, uint32_t *pActionMask, DISK_ACTION_LIST **ppList);

// Appends the "disk" elements that `szXpath` selects in the file to the
// table: 0, or -1 (the table's entries freed). An optional file that is
// missing, does not parse or selects nothing leaves the table as it is, 0.
int DiskActionXmlParse(const char *szPath, DISK_ACTION_TABLE *pTable, const char *szXpath,
                       int optional);

// The code of an action word (any letter case) and its canonical spelling
// into szName: 0; -1 with DISK_ACTION_UNKNOWN for any other word, or for bad
// arguments.
int DiskActionParse(const char *szWord, int *pAction, char *szName, int cbName);

// 1 when the extended regular expression matches the name of the adapter
// card carrying the disk ("ON-BOARD" for none; an empty pattern matches
// every disk), 0 when not, for a disk that cannot sit on a card, or on error.
int DiskAdapterCardMatch(const char *szDevice, const char *szPattern);

// Frees the entries (the count stays): 0, or -1 for null.
int DiskActionTableFree(DISK_ACTION_TABLE *pTable);
// Frees every node and sets *ppHead to null.
void DiskActionListFree(DISK_ACTION_LIST **ppHead);
