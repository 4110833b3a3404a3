// The appliance's two SCSI tools as stand-ins (StandIn of appliance.h: they
// record their arguments and exit as told) that print hex dumps as the
// real tools lay them out: sg_raw 16 bytes a line after the byte offset,
// sg_sat_identify 8 words a line after the word offset, both in hex.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "appliance.h"

namespace vorn::test {

// sg_raw's report of a read: a heading, then the bytes.
std::string SgRawDump(std::span<const uint8_t> data);
// sg_sat_identify's report: a line of its own, the heading
// "Response for IDENTIFY DEVICE ATA command:", then the words.
std::string SgSatIdentifyDump(std::span<const uint16_t> words);

// "/usr/vorn/bin/sg_raw" printing the dump of a 512-byte SCT status log
// whose byte 200 (the current temperature) is `temperature`.
StandIn SgRawSctStatus(int temperature, int status = 0);
// "/usr/vorn/bin/sg_sat_identify" printing an IDENTIFY block whose word
// 206 is `word206`.
StandIn SgSatIdentify(uint16_t word206, int status = 0);

}  // namespace vorn::test
