/*
 * Finds the adapter card model that a disk, a network interface or a PCI device sits on. A device
 * name becomes a sysfs path, is resolved to its place in the device tree, and is shortened by the
 * number of components that a table row gives for that kind of device. What remains should be the
 * card's PCI device, whose ids and, for some rows, a field of its configuration space are compared
 * with the row. Rows are tried in table order and the first match wins; a known kind of device
 * that matches none counts as on-board.
 */
#include <algorithm>
#include <array>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include <vlibc/err.h>
#include <vornhw/m2.h>
#include <vornhw/pci.h>

#include "internal/vlibi_file.h"

namespace {

// A PCI id as sysfs writes it: "0x" and four lowercase hex digits.
constexpr std::array<char, 7> PciIdText(uint16_t id) {
    constexpr char digits[] = "0123456789abcdef";
    return {'0',
            'x',
            digits[(id >> 12) & 0xf],
            digits[(id >> 8) & 0xf],
            digits[(id >> 4) & 0xf],
            digits[id & 0xf],
            '\0'};
}
// The match table keeps pointers to this text, so it has to be an object with static storage and
// not a temporary.
constexpr std::array<char, 7> kMakerSubsystemVendor = PciIdText(VORN_PCI_SUBSYSTEM_VENDOR_ID);

// Indexed by model id in M2CardNameGet, so the order must follow the M2C_MODEL_ values, with the
// on-board entry last.
constexpr const char *rgszCardName[] = {"MC-A", "MC-B", "MC-C", "MC-D", "ON-BOARD"};

// `path` resolved, or empty (logged) when it cannot be.
std::string RealPath(const std::string &path) {
    char resolved[PATH_MAX];
    if (!realpath(path.c_str(), resolved)) {
        VLIBC_LOG_ERR("Fail to get real path of %s", path.c_str());
        return {};
    }
    return resolved;
}

// Cuts `levels` trailing components off `path`: false when it has too few.
bool CutComponents(std::string &path, int levels) {
    // Cutting two levels from "/a/b/c" leaves "/a". When it fails, the path may already have lost
    // some components.
    for (int i = 0; i < levels; ++i) {
        const size_t slash = path.rfind('/');
        if (slash == std::string::npos)
            return false;
        path.resize(slash);
    }
    return true;
}

}  // namespace

// A level of -1 excludes the row for that kind of device. Rows with null subsystem ids are decided
// by the configuration field: the first two share vendor and device and differ only in the
// expected value, 0 or 1.
const M2_CARD_PCI_MATCH rgM2CardPciMatch[M2_CARD_PCI_MATCH_COUNT] = {
    {M2C_MODEL_MC_A, 8, 5, -1, "0x111d", "0x806e", nullptr, nullptr, 0x420, 0x780, 7, 0},
    {M2C_MODEL_MC_B, 8, 5, -1, "0x111d", "0x806e", nullptr, nullptr, 0x420, 0x780, 7, 1},
    {M2C_MODEL_MC_C, 8, 5, 2, "0x1b21", "0x2824", kMakerSubsystemVendor.data(), "0x2002", 0, 0, 0,
     0},
    {M2C_MODEL_MC_D, -1, 5, -1, "0x1b21", "0x2824", kMakerSubsystemVendor.data(), "0x3001", 0, 0, 0,
     0},
};

int M2CardPciAttrMatch(const char *szPath, const char *szExpected) {
    if (!szPath || !szExpected) {
        VLIBC_LOG_ERR("Bad Parameters");
        return 0;
    }
    vlibi::UniqueFile fp(std::fopen(szPath, "re"));
    if (!fp)
        return 0;
    char word[32] = {};
    if (std::fscanf(fp.get(), "%31s", word) != 1)
        return 0;
    // Compares just the length of the expected text, so a longer word that begins with it matches
    // too.
    return std::strncmp(word, szExpected, std::strlen(szExpected)) == 0 ? 1 : 0;
}

int M2CardPciMatch(const char *szPciDevicePath, const M2_CARD_PCI_MATCH *pMatch) {
    if (!szPciDevicePath || !pMatch) {
        VLIBC_LOG_ERR("Bad Parameters");
        return 0;
    }
    const std::string base(szPciDevicePath);
    auto attrMatches = [&base](const char *attr, const char *expected) {
        return M2CardPciAttrMatch((base + "/" + attr).c_str(), expected) == 1;
    };
    if (!attrMatches("vendor", pMatch->szVendor) || !attrMatches("device", pMatch->szDevice))
        return 0;
    // With both subsystem ids given, they alone decide and the configuration space is not read.
    if (pMatch->szSubsystemVendor && pMatch->szSubsystemDevice)
        return attrMatches("subsystem_vendor", pMatch->szSubsystemVendor) &&
                       attrMatches("subsystem_device", pMatch->szSubsystemDevice)
                   ? 1
                   : 0;

    // Cards that share a switch tell themselves apart by a field of the
    // switch's configuration space, which the kernel shows in host order.
    const std::string config = base + "/config";
    vlibi::UniqueFile fp(std::fopen(config.c_str(), "rbe"));
    if (!fp) {
        VLIBC_LOG_ERR("%s could not be opened", config.c_str());
        return 0;
    }
    if (std::fseek(fp.get(), pMatch->offset, SEEK_SET) != 0) {
        VLIBC_LOG_ERR("fseek failed");
        return 0;
    }
    uint32_t word = 0;
    // The kernel shows unprivileged readers only the first 64 bytes of this file, so at offset
    // 0x420 such a process fails here and gets no match.
    if (std::fread(&word, sizeof word, 1, fp.get()) != 1) {
        VLIBC_LOG_ERR("fscanf failed");
        return 0;
    }
    // With mask 0x780 and shift 7, a word of 0x080 gives 1 and a word of 0x000 gives 0. Bits
    // outside the mask are gone before the shift.
    const int32_t field = static_cast<int32_t>(word & pMatch->mask) >> pMatch->shift;
    return field == pMatch->expected ? 1 : 0;
}

int M2CardModelIdGet(const char *szDevice) {
    if (!szDevice) {
        VLIBC_LOG_ERR("Bad Parameters");
        return M2C_MODEL_NONE;
    }
    const std::string_view device(szDevice);
    // The kinds exclude one another in this order, and the words are looked for anywhere in the
    // given path.
    const bool sata = device.find("nvc") != std::string_view::npos ||
                      device.find("sata") != std::string_view::npos;
    const bool nvme = !sata && device.find("nvme") != std::string_view::npos;
    const bool eth = !sata && !nvme && device.find("eth") != std::string_view::npos;
    if (!sata && !nvme && !eth)
        return M2C_MODEL_NONE;

    // The disk without its partition ("nvme0n1p2" is on the card of nvme0n1).
    std::string_view rest = device.starts_with("/dev/") ? device.substr(5) : device;
    const size_t p = rest.find('p');
    if (p == 0 || (p != std::string_view::npos && p >= 4096)) {
        VLIBC_LOG_ERR("Failed to parse device name from %s", szDevice);
        return M2C_MODEL_ON_BOARD;
    }
    // Without a 'p', the position is npos and the minimum falls to the length, so the name stays
    // whole up to 4095 characters.
    const std::string name(rest.substr(0, std::min(p, std::min<size_t>(rest.size(), 4095))));
    const std::string sysPath = name.find("eth") != std::string::npos
                                    ? "/sys/class/net/" + name + "/device"
                                    : "/sys/block/" + name;

    for (const M2_CARD_PCI_MATCH &row : rgM2CardPciMatch) {
        // Resolved afresh for each row, because CutComponents shortens the string and rows cut
        // different numbers of levels.
        std::string path = RealPath(sysPath);
        if (path.empty())
            continue;
        int levels = row.ethLevels;
        if (name.find("nvc") != std::string::npos || name.find("sata") != std::string::npos)
            levels = row.sataLevels;
        else if (name.find("nvme") != std::string::npos)
            levels = row.nvmeLevels;
        if (levels < 0 || !CutComponents(path, levels))
            continue;
        if (M2CardPciMatch(path.c_str(), &row))
            return row.m2cModelID;
    }
    return M2C_MODEL_ON_BOARD;
}

const char *M2CardNameGet(int m2cModelID) {
    if (m2cModelID < 0 || m2cModelID > M2C_MODEL_ON_BOARD) {
        VLIBC_LOG_ERR("Bad Parameter m2cModelID: %d", m2cModelID);
        return nullptr;
    }
    return rgszCardName[m2cModelID];
}

int M2CardPciModelIdGet(const char *szPciDevicePath) {
    if (!szPciDevicePath) {
        VLIBC_LOG_ERR("Bad Parameters");
        return M2C_MODEL_NONE;
    }
    for (const M2_CARD_PCI_MATCH &row : rgM2CardPciMatch) {
        if (M2CardPciMatch(szPciDevicePath, &row))
            return row.m2cModelID;
    }
    return M2C_MODEL_ON_BOARD;
}
