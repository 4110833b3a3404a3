#include <regex.h>
#include <strings.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include <vlibc/err.h>
#include <vlibc/file.h>
#include <vlibc/string.h>
#include <vornhw/disk.h>
#include <vornhw/disk_action.h>
#include <vornhw/disk_compat.h>
#include <vornhw/disk_info.h>
#include <vornhw/m2.h>
#include <vornhw/smart.h>

#include "internal/vlibi_scan.h"

namespace {

constexpr char kDefaults[] = "/etc.defaults/vorninfo.conf";
constexpr char kVersionFile[] = "/etc.defaults/VERSION";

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

// What the entries are tested against, gathered once per lookup; the
// vendor, card and enclosure only when an entry asks for them.
class DiskFacts {
  public:
    explicit DiskFacts(const char *device) : device_(device) {}

    // Model, firmware, container and build: false (logged) when one is missing.
    bool Gather() {
        char model[32] = {};
        if (DiskModelGet(device_, model, sizeof model) != 0) {
            VLIBC_LOG_ERR("Get Disk Model Error %s", device_);
            return false;
        }
        if (VLIBCStringTrimSpace(model, model_) <= 0) {
            VLIBC_LOG_ERR("Trim space error %s", device_);
            return false;
        }
        char serial[32] = {};
        if (SmartFirmAndSerialRead(device_, firmware_, sizeof firmware_, serial, sizeof serial) !=
            0) {
            VLIBC_LOG_ERR("SmartFirmAndSerialRead error %s", device_);
            return false;
        }
        if (DiskContainerGet(device_, &container_) != 0) {
            VLIBC_LOG_ERR("Can't get %s container info\n", device_);
            return false;
        }
        char build[32] = {};
        if (VLIBCFileGetKeyValue(kVersionFile, "buildnumber", build, sizeof build, 0) <= 0) {
            VLIBC_LOG_ERR("Failed to get value of %s in %s", "buildnumber", kVersionFile);
            return false;
        }
        const auto number = vlibi::ParseNumber<uint32_t>(build);
        if (!number) {
            VLIBC_LOG_ERR("Failed to get ZEM Version %s", build);
            return false;
        }
        build_ = *number;
        return true;
    }

    bool Applies(const DISK_ACTION_ENTRY &entry) {
        return ModelMatches(entry.model) &&
               (!*entry.version || DiskRangeListMatch(build_, entry.version) == 1) &&
               VendorMatches(entry.vendor) &&
               CardMatches(CardId(entry.adaptercard), entry.adaptercard) &&
               (!*entry.firmware || strcasestr(firmware_, entry.firmware)) &&
               LocationMatches(entry) && entry.action != DISK_ACTION_UNKNOWN;
    }

  private:
    bool ModelMatches(const char *pattern) const {
        return strcasecmp(pattern, "ALL") == 0 || PatternMatches(model_, pattern);
    }

    bool VendorMatches(const char *pattern) {
        if (!*pattern)
            return true;
        if (!vendor_) {
            char vendor[32] = {};
            if (DiskVendorGetCached(device_, vendor, sizeof vendor) < 0) {
                VLIBC_LOG_ERR("Fail to get disk vendor name of %s", device_);
                vendor_.emplace();
            } else {
                vendor_.emplace(vendor);
            }
        }
        return vendor_->has_value() && PatternMatches((*vendor_)->c_str(), pattern);
    }

    // The card model id, asked only for a pattern that needs it.
    int CardId(const char *pattern) {
        if (!*pattern)
            return M2C_MODEL_NONE;
        if (!cardId_)
            cardId_ = M2CardModelIdGet(device_);
        return *cardId_;
    }

    bool LocationMatches(const DISK_ACTION_ENTRY &entry) {
        if (entry.internal == 1)
            return container_ == DISK_CONTAINER_INTERNAL && !*entry.eunit;
        if (!*entry.eunit)
            return true;
        if (container_ != DISK_CONTAINER_EUNIT)
            return false;
        if (std::strcmp(entry.eunit, "ALL") == 0)
            return true;
        if (!enclosure_) {
            char name[32] = {};
            if (DiskLocateHostGet(device_, name, sizeof name, 0) != 0)
                enclosure_.emplace();
            else
                enclosure_.emplace(name);
        }
        return enclosure_->has_value() && strcasestr((*enclosure_)->c_str(), entry.eunit);
    }

    const char *device_;
    char model_[32] = {};
    char firmware_[32] = {};
    int container_ = 0;
    uint32_t build_ = 0;
    // Outer: asked yet; inner: read.
    std::optional<std::optional<std::string>> vendor_;
    std::optional<int> cardId_;
    std::optional<std::optional<std::string>> enclosure_;
};

struct TableFree {
    DISK_ACTION_TABLE table{};
    ~TableFree() { DiskActionTableFree(&table); }
};

// The custom description is named by the model as the compatibility
// database names it: "upnpmodelname", trimmed and lower-cased. Empty when
// the box names no model.
std::string CustomDescriptionPath() {
    char model[64] = {};
    if (VLIBCFileGetKeyValue(kDefaults, "upnpmodelname", model, sizeof model, 0) <= 0 ||
        VLIBCStringTrimSpace(model, nullptr) <= 0)
        return "";
    VLIBCStringCaseLower(model, nullptr, sizeof model);
    char path[512];
    std::snprintf(path, sizeof path, SZF_DISK_ACTION_CUSTOM_XML, model);
    return path;
}

bool ListAppend(DISK_ACTION_LIST **&tail, const DISK_ACTION_ENTRY &entry) {
    auto *node = static_cast<DISK_ACTION_LIST *>(std::calloc(1, sizeof(DISK_ACTION_LIST)));
    if (!node)
        return false;
    node->action = entry.action;
    std::snprintf(node->extraInfo, sizeof node->extraInfo, "%s", entry.extraInfo);
    *tail = node;
    tail = &node->next;
    return true;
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

int DiskConfigDiskActionGet(const char *szDevice, uint32_t *pActionMask,
                            DISK_ACTION_LIST **ppList) {
    if (!szDevice || !pActionMask || !ppList || *ppList) {
        VLIBC_LOG_ERR("Invalid parameter.");
        if (ppList)
            DiskActionListFree(ppList);
        return -1;
    }
    *pActionMask = 0;
    TableFree owner;
    DISK_ACTION_TABLE &table = owner.table;
    if (DiskActionXmlParse(SZF_DISK_ACTION_XML, &table, SZF_DISK_ACTION_XPATH, 0) != 0) {
        VLIBC_ERR_SET(ERR_DISK_ACTION);
        return -1;
    }
    if (const std::string custom = CustomDescriptionPath();
        !custom.empty() &&
        DiskActionXmlParse(custom.c_str(), &table, SZF_DISK_ACTION_CUSTOM_XPATH, 1) != 0) {
        VLIBC_ERR_SET(ERR_DISK_ACTION);
        return -1;
    }
    DiskFacts facts(szDevice);
    if (!facts.Gather())
        return -1;
    DISK_ACTION_LIST **tail = ppList;
    for (int i = 0; i < table.count; ++i) {
        const DISK_ACTION_ENTRY &entry = table.entries[i];
        if (!facts.Applies(entry))
            continue;
        *pActionMask |= 1u << entry.action;
        if (!ListAppend(tail, entry)) {
            VLIBC_LOG_ERR("Allocate DISK_ACTION_LIST failed");
            VLIBC_LOG_ERR("Failed to append new disk action to action list");
            DiskActionListFree(ppList);
            return -1;
        }
    }
    return 0;
}
