#include "disk_enum_record.h"

#include <cstdint>
#include <cstring>

namespace {

constexpr size_t kIndex = 0, kSlot = 4, kContainer = 8, kSubIndex = 12, kPartition = 16;
constexpr size_t kName = 20, kPath = 36, kModel = 164, kSize = 296, kTemperature = 304,
                 kBlockSize = 308;
static_assert(kModel + sizeof(DISK_INFO::model) + 4 == kSize);
static_assert(kBlockSize + 4 == DISK_ENUM_RECORD_SIZE);

template <typename T>
void Put(vornhw::EnumRecord &record, size_t offset, T value) {
    auto bits = static_cast<std::make_unsigned_t<T>>(value);
    for (size_t i = 0; i < sizeof(T); ++i)
        record[offset + i] = static_cast<unsigned char>(bits >> (8 * i));
}

template <typename T>
T Get(const vornhw::EnumRecord &record, size_t offset) {
    std::make_unsigned_t<T> bits = 0;
    for (size_t i = 0; i < sizeof(T); ++i)
        bits |= static_cast<std::make_unsigned_t<T>>(record[offset + i]) << (8 * i);
    return static_cast<T>(bits);
}

template <size_t N>
void PutText(vornhw::EnumRecord &record, size_t offset, const char (&text)[N]) {
    std::memcpy(&record[offset], text, strnlen(text, N - 1));
}

template <size_t N>
void GetText(const vornhw::EnumRecord &record, size_t offset, char (&text)[N]) {
    std::memcpy(text, &record[offset], N - 1);
    text[N - 1] = '\0';
}

}  // namespace

namespace vornhw {

EnumRecord EnumRecordEncode(const DISK_INFO &info) {
    EnumRecord record{};
    Put<int32_t>(record, kIndex, info.pathInfo.index);
    Put<int32_t>(record, kSlot, info.pathInfo.slot);
    Put<int32_t>(record, kContainer, info.pathInfo.container);
    Put<int32_t>(record, kSubIndex, info.pathInfo.subIndex);
    Put<int32_t>(record, kPartition, info.pathInfo.partition);
    PutText(record, kName, info.name);
    PutText(record, kPath, info.path);
    PutText(record, kModel, info.model);
    Put<uint64_t>(record, kSize, info.size);
    Put<int32_t>(record, kTemperature, info.temperature);
    Put<int32_t>(record, kBlockSize, info.logicalBlockSize);
    return record;
}

void EnumRecordDecode(const EnumRecord &record, DISK_INFO &info) {
    info.pathInfo.index = Get<int32_t>(record, kIndex);
    info.pathInfo.slot = Get<int32_t>(record, kSlot);
    info.pathInfo.container = Get<int32_t>(record, kContainer);
    info.pathInfo.subIndex = Get<int32_t>(record, kSubIndex);
    info.pathInfo.partition = Get<int32_t>(record, kPartition);
    GetText(record, kName, info.name);
    GetText(record, kPath, info.path);
    GetText(record, kModel, info.model);
    info.size = Get<uint64_t>(record, kSize);
    info.temperature = Get<int32_t>(record, kTemperature);
    info.logicalBlockSize = Get<int32_t>(record, kBlockSize);
}

}  // namespace vornhw

int DiskEnumRecordWrite(FILE *fp, const DISK_INFO *pInfo) {
    if (!fp || !pInfo)
        return -1;
    const vornhw::EnumRecord record = vornhw::EnumRecordEncode(*pInfo);
    return std::fwrite(record.data(), record.size(), 1, fp) == 1 ? 0 : -1;
}
