#include <regex.h>

#include <vlibc/err.h>
#include <vornhw/disk_action.h>
#include <vornhw/disk_compat.h>
#include <vornhw/disk_info.h>
#include <vornhw/m2.h>

namespace {

// Patterns of the description match anywhere in the disk's text.
bool PatternMatches(const char *text, const char *pattern) {
    return DiskRegexMatch(text, pattern, REG_EXTENDED, REG_NOTEOL, 0) == 1;
}

// Whether the card pattern fits a disk on card `cardId` (M2CardModelIdGet).
bool CardMatches(int cardId, const char *pattern) {
    if (!*pattern)
        return true;
    if (cardId == M2C_MODEL_NONE)
        return false;
    return PatternMatches(M2CardNameGet(cardId), pattern);
}

}  // namespace

int DiskVendorMatch(const char *szDevice, const char *szPattern) {
    if (!szDevice || !szPattern) {
        VLIBC_LOG_ERR("Invalid arguments");
        return 0;
    }
    if (!*szPattern)
        return 1;
    char vendor[32] = {};
    if (DiskVendorGetCached(szDevice, vendor, sizeof vendor) < 0) {
        VLIBC_LOG_ERR("Fail to get disk vendor name of %s", szDevice);
        return 0;
    }
    return PatternMatches(vendor, szPattern) ? 1 : 0;
}

int DiskAdapterCardMatch(const char *szDevice, const char *szPattern) {
    if (!szDevice || !szPattern) {
        VLIBC_LOG_ERR("Invalid arguments");
        return 0;
    }
    if (!*szPattern)
        return 1;
    return CardMatches(M2CardModelIdGet(szDevice), szPattern) ? 1 : 0;
}
