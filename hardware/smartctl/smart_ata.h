// The ATA registers of the command numbers that carry an ATA command, shared
// by the three interfaces that speak ATA (drive command, SAT, Marvell).
#pragma once

#include <optional>

namespace vornhw::smart {

inline constexpr unsigned char kAtaSmart = 0xB0;
inline constexpr unsigned char kAtaCheckPowerMode = 0xE5;
inline constexpr unsigned char kAtaIdle = 0xE3;
inline constexpr unsigned char kAtaIdentify = 0xEC;
inline constexpr unsigned char kAtaIdentifyPacket = 0xA1;
// LBA mid and high of every SMART command (only SAT has fields for them).
inline constexpr unsigned char kSmartLbaMid = 0x4F;
inline constexpr unsigned char kSmartLbaHigh = 0xC2;

struct AtaRegisters {
    unsigned char command;
    unsigned char lbaLow;  // the sector number
    unsigned char feature;
    unsigned char count;  // 1 for every 512-byte read
    bool read;            // 512 bytes in
};

// Commands 0-8 and 26 (5 with count 0: the interface puts the timer in);
// none for the others, the probe 9 included.
std::optional<AtaRegisters> AtaRegistersOf(int command);

}  // namespace vornhw::smart
