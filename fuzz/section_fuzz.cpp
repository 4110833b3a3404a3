// The section and multi-key readers on arbitrary file contents: every listed
// section can be read, a section's values agree with the single-value read,
// what the hash writer puts out reads back the same, and the multi-key
// writer always leaves its key in the file.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include <vlibc/file.h>
#include <vlibc/hash.h>
#include <vlibc/list.h>
#include <vlibc/string.h>

namespace {

constexpr const char *kPath = "/tmp/fuzz.conf";
constexpr const char *kCopy = "/tmp/fuzz-copy.conf";

void Check(bool ok) {
    if (!ok)
        std::abort();
}

void Write(const char *path, const uint8_t *data, size_t size) {
    FILE *fp = std::fopen(path, "w");
    Check(fp != nullptr);
    std::fwrite(data, 1, size, fp);
    std::fclose(fp);
}

std::string Read(const char *path) {
    std::string text;
    FILE *fp = std::fopen(path, "r");
    Check(fp != nullptr);
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, fp)) > 0)
        text.append(buf, n);
    std::fclose(fp);
    return text;
}

bool Trimmed(const char *text) {
    std::string copy(text);
    return VLIBCStringTrimSpace(copy.data(), nullptr) == static_cast<int>(copy.size()) &&
           copy == text;
}

// A pair that the writer puts out and the section reader reads back as it was.
bool RoundTrips(const char *key, const char *value) {
    return key[0] != '[' && std::strpbrk(key, "=\r\n") == nullptr &&
           std::strpbrk(value, "\r\n") == nullptr && Trimmed(key) && Trimmed(value);
}

void CheckSection(const char *name) {
    SZ_HASH *hash = VLIBCSzHashAlloc(0);
    Check(hash != nullptr);
    const int count = VLIBCFileGetSection(kPath, name, &hash);
    Check(count >= 0 && count == hash->nUsed);

    char value[64];
    SZ_HASH *copy = VLIBCSzHashAlloc(0);
    for (int i = 0; i < hash->nSlots; ++i) {
        const SZ_HASH_SLOT &slot = hash->slot[i];
        if (!slot.key)
            continue;
        Check(VLIBCFileGetSectionValue(kPath, name, slot.key, value, sizeof value) == 0);
        Check(std::strncmp(value, slot.value, sizeof value - 1) == 0);
        if (RoundTrips(slot.key, slot.value))
            VLIBCSzHashSetValue(&copy, slot.key, slot.value);
    }
    if (count == 0) {
        Check(VLIBCFileGetSectionValue(kPath, name, "k", value, sizeof value) == -1);
    }
    if (std::strpbrk(name, "\r\n") == nullptr) {
        FILE *fp = std::fopen(kCopy, "w");
        Check(fp != nullptr);
        Check(VLIBCSzHash2File(fp, name, copy, nullptr) == 0);
        std::fclose(fp);
        SZ_HASH *back = VLIBCSzHashAlloc(0);
        Check(VLIBCFileGetSection(kCopy, name, &back) == copy->nUsed);
        for (int i = 0; i < copy->nSlots; ++i) {
            const SZ_HASH_SLOT &slot = copy->slot[i];
            if (slot.key) {
                const char *read = VLIBCSzHashGetValue(back, slot.key);
                Check(read && std::strcmp(read, slot.value) == 0);
            }
        }
        VLIBCSzHashFree(back);
    }
    VLIBCSzHashFree(copy);
    VLIBCSzHashFree(hash);
}

void CheckKeys() {
    SZ_HASH *all = VLIBCSzHashAlloc(0);
    const int count = VLIBCFileGetKeys(kPath, nullptr, &all, "=");
    Check(count >= 0);
    SZ_LIST *wanted = VLIBCSzListAlloc(0);
    Check(VLIBCSzHashEnumKey(all, &wanted) == count);
    // Every key of the file, wanted by name, is found (its first line).
    SZ_HASH *first = VLIBCSzHashAlloc(0);
    Check(VLIBCFileGetKeys(kPath, wanted, &first, "=") == count);
    SZ_HASH *pairs = VLIBCSzHashAlloc(0);
    Check(VLIBCFileGetPair(kPath, &pairs) >= 0);
    VLIBCSzHashFree(pairs);
    VLIBCSzHashFree(first);
    VLIBCSzListFree(wanted);
    VLIBCSzHashFree(all);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    Write(kPath, data, size);
    SZ_LIST *names = VLIBCSzListAlloc(0);
    const int count = VLIBCFileEnumSection(kPath, &names);
    // -1 only for a section line too long to list.
    Check(count == names->nItem || count == -1);
    for (int i = 0; i < names->nItem && i < 8; ++i)
        CheckSection(names->item[i]);
    VLIBCSzListFree(names);
    CheckKeys();

    // Whatever the file held, the key set stands on a line of its own.
    SZ_HASH *set = VLIBCSzHashAlloc(0);
    VLIBCSzHashSetValue(&set, "fuzz_key", "set value");
    Check(VLIBCFileSetKeys(kPath, set, nullptr, nullptr) >= 1);
    const std::string after = Read(kPath);
    Check(after.starts_with("fuzz_key=set value\n") ||
          after.find("\nfuzz_key=set value\n") != std::string::npos);
    VLIBCSzHashFree(set);
    return 0;
}
