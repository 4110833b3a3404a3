// The file in which a test tells the drive preload (tests/preload/drive_fake.cpp)
// which fake drives stand behind which device nodes: a line per drive,
// "<node> <kind> <IDENTIFY block in hex>". Only the kind and the IDENTIFY
// block travel; SMART data and SCSI pages keep their defaults. Header only:
// the preload shares it without the support library.
#pragma once

#include <cstdio>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>

#include "fake_drive.h"
#include "internal/vlibi_scan.h"

namespace vorn::test {

inline constexpr const char *kDriveConfigVariable = "VORN_FAKE_DRIVES";

inline constexpr std::pair<DriveKind, std::string_view> kDriveKindNames[] = {
    {DriveKind::kAta, "ata"},
    {DriveKind::kPacket, "packet"},
    {DriveKind::kSas, "sas"},
    {DriveKind::kSat, "sat"},
};

inline std::string DriveConfigLine(const std::string &node, const Drive &drive) {
    std::string line = node + " ";
    for (const auto &[kind, name] : kDriveKindNames)
        if (kind == drive.kind)
            line += name;
    line += ' ';
    char hex[3];
    for (uint8_t b : drive.identify) {
        std::snprintf(hex, sizeof hex, "%02x", b);
        line += hex;
    }
    return line + "\n";
}

// The node and drive of a line; nothing when the line is not one.
inline std::optional<std::pair<std::string, Drive>> ParseDriveConfigLine(const std::string &line) {
    std::istringstream in(line);
    std::string node, kindName, hex;
    if (!(in >> node >> kindName >> hex) || hex.size() != 2 * 512)
        return std::nullopt;
    Drive drive;
    bool known = false;
    for (const auto &[kind, name] : kDriveKindNames)
        if (name == kindName) {
            drive.kind = kind;
            known = true;
        }
    if (!known)
        return std::nullopt;
    for (size_t k = 0; k < 512; ++k) {
        const std::optional<uint8_t> b = vlibi::ParseNumber<uint8_t>(hex.substr(2 * k, 2), 16);
        if (!b)
            return std::nullopt;
        drive.identify[k] = *b;
    }
    return std::pair{node, std::move(drive)};
}

}  // namespace vorn::test
