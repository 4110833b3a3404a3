// The enumeration cache's 312-byte little-endian record.
#pragma once

#include <array>

#include <vornhw/disk_info.h>

namespace vornhw {

using EnumRecord = std::array<unsigned char, DISK_ENUM_RECORD_SIZE>;

EnumRecord EnumRecordEncode(const DISK_INFO &info);
// The stored fields into info (secureErasing left alone), every text cut
// within its width.
void EnumRecordDecode(const EnumRecord &record, DISK_INFO &info);

}  // namespace vornhw
