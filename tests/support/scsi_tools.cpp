#include "scsi_tools.h"

#include <array>
#include <cstdio>

namespace vorn::test {

namespace {

constexpr char kSgRaw[] = "/usr/vorn/bin/sg_raw";
constexpr char kSgSatIdentify[] = "/usr/vorn/bin/sg_sat_identify";

std::string Hex(unsigned value, int width) {
    char text[16];
    std::snprintf(text, sizeof text, "%0*x", width, value);
    return text;
}

}  // namespace

std::string SgRawDump(std::span<const uint8_t> data) {
    std::string out = "Received " + std::to_string(data.size()) + " bytes of data:\n";
    for (size_t at = 0; at < data.size(); at += 16) {
        std::string line = " " + Hex(static_cast<unsigned>(at), 2) + "    ";
        std::string text;
        for (size_t k = at; k < at + 16 && k < data.size(); ++k) {
            line += " " + Hex(data[k], 2);
            text += data[k] >= 0x20 && data[k] < 0x7f ? static_cast<char>(data[k]) : '.';
        }
        out += line + "    " + text + "\n";
    }
    return out;
}

std::string SgSatIdentifyDump(std::span<const uint16_t> words) {
    std::string out =
        "ATA device: model, serial number and firmware revision:\n"
        "  FIXTURE DISK  1234  0001\n"
        "Response for IDENTIFY DEVICE ATA command:\n";
    for (size_t at = 0; at < words.size(); at += 8) {
        std::string line = " " + Hex(static_cast<unsigned>(at), 2) + "    ";
        for (size_t k = at; k < at + 8 && k < words.size(); ++k)
            line += " " + Hex(words[k], 4);
        out += line + "\n";
    }
    return out;
}

StandIn SgRawSctStatus(int temperature, int status) {
    std::array<uint8_t, 512> log{};
    log[0] = 0x03;  // format version
    log[199] = 0x99;
    log[200] = static_cast<uint8_t>(temperature);
    log[201] = 0x99;
    return StandIn(kSgRaw, SgRawDump(log), status);
}

StandIn SgSatIdentify(uint16_t word206, int status) {
    std::array<uint16_t, 256> words{};
    words[0] = 0x0c5a;
    words[205] = 0xffff;
    words[206] = word206;
    words[207] = 0xffff;
    return StandIn(kSgSatIdentify, SgSatIdentifyDump(words), status);
}

}  // namespace vorn::test
