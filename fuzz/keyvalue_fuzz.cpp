// Key=value reader and writer on arbitrary file contents.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <vlibc/err.h>
#include <vlibc/file.h>

namespace {

void Write(const char *path, const uint8_t *data, size_t size) {
    FILE *fp = std::fopen(path, "w");
    if (!fp)
        std::abort();
    std::fwrite(data, 1, size, fp);
    std::fclose(fp);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1)
        return 0;
    // First byte: length of the key to look up; then the key; the rest is the file.
    size_t key_len = data[0] % 16;
    if (size < 1 + key_len)
        return 0;
    std::string key(reinterpret_cast<const char *>(data + 1), key_len);
    key = key.substr(0, key.find('\0'));
    const char *path = "/tmp/fuzz.conf";
    Write(path, data + 1 + key_len, size - 1 - key_len);

    char buf[64];
    for (int flags : {0, 1}) {
        int need = VLIBCFileGetKeyValue(path, key.c_str(), nullptr, 0, flags);
        int got = VLIBCFileGetKeyValue(path, key.c_str(), buf, sizeof buf, flags);
        if (need < 0)
            std::abort();
        if (need <= static_cast<int>(sizeof buf) && got != need)
            std::abort();
        if (got > 0 && std::strlen(buf) + 1 != static_cast<size_t>(got))
            std::abort();
    }
    // Whatever the file held, a key set is the key read back.
    if (VLIBCFileSetKeyValue(path, "fuzz_key", "set value", nullptr) != 1)
        std::abort();
    if (VLIBCFileGetKeyValue(path, "fuzz_key", buf, sizeof buf, 0) != 10 ||
        std::strcmp(buf, "set value") != 0)
        std::abort();
    return 0;
}
