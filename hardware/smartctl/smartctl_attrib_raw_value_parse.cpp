#include <cstdio>

#include <vlibc/err.h>
#include <vornhw/smart.h>

namespace {

constexpr int kTextSize = 16;  // the widest 48-bit number and its end
constexpr int kRaw = 5;
constexpr int kRawBytes = 6;

}  // namespace

int64_t SmartAttribRawValueParse(char *szOut, const unsigned char *pEntry) {
    if (!szOut || !pEntry) {
        VLIBC_LOG_ERR("Invalid input !");
        return -1;
    }
    // Temperatures keep their range (and more) in the upper raw bytes.
    if (pEntry[0] == SMART_ATTR_TEMPERATURE || pEntry[0] == SMART_ATTR_AIRFLOW_TEMPERATURE) {
        const int value = pEntry[kRaw];
        std::snprintf(szOut, kTextSize, "%d", value);
        return value;
    }
    long long value = 0;
    for (int k = kRawBytes - 1; k >= 0; --k)
        value = (value << 8) | pEntry[kRaw + k];
    std::snprintf(szOut, kTextSize, "%lld", value);
    return value;
}
