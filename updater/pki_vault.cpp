// The vault's messages carry no place: they are the vault library's own.
#include "pki_vault.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>

#include <vlibc/file.h>
#include <vlibc/serial.h>
#include <vornhw/boot.h>

#include "internal/vlibi_conf.h"
#include "internal/vlibi_file.h"
#include "internal/vlibi_scan.h"
#include "updater_cpuid.h"

namespace pki {

SecretBytes::SecretBytes(size_t size) {
    // sodium_malloc needs the library set up; doing it again costs nothing.
    if (sodium_init() < 0)
        return;
    data_ = static_cast<unsigned char *>(sodium_malloc(size));
    if (data_) {
        size_ = size;
        sodium_memzero(data_, size_);
    }
}

SecretBytes::~SecretBytes() {
    if (data_)
        sodium_free(data_);  // wipes the block first
}

}  // namespace pki

namespace {

constexpr const char *kVaultPath = "/tmp/bootmnt/Sone.9";
constexpr const char *kNetifCount = "/proc/sys/kernel/vorn_internal_netif_num";
constexpr const char *kMacAddresses = "/proc/sys/kernel/vorn_mac_addresses";
constexpr const char *kCpuInfo = "/proc/cpuinfo";
constexpr int kMountTries = 5;
constexpr size_t kSerialBuffer = 36;
constexpr size_t kMacBytes = 6;
constexpr size_t kMacLine = 13;  // 12 hex digits and a newline
constexpr unsigned kMacCountMax = 65535;

// An unkeyed BLAKE2b digest of 16 to 64 bytes; its state is wiped when it goes.
class Digest {
  public:
    explicit Digest(size_t len) : len_(len) {
        ok_ = len >= crypto_generichash_BYTES_MIN && len <= crypto_generichash_BYTES_MAX &&
              crypto_generichash_init(&state_, nullptr, 0, len) == 0;
    }
    Digest(const Digest &) = delete;
    Digest &operator=(const Digest &) = delete;
    ~Digest() { sodium_memzero(&state_, sizeof state_); }

    void Update(std::span<const unsigned char> data) {
        ok_ = ok_ && crypto_generichash_update(&state_, data.data(), data.size()) == 0;
    }
    void Update(std::string_view text) {
        Update(std::span(reinterpret_cast<const unsigned char *>(text.data()), text.size()));
    }
    bool Final(unsigned char *out) {
        return ok_ && out && crypto_generichash_final(&state_, out, len_) == 0;
    }

  private:
    crypto_generichash_state state_{};
    size_t len_;
    bool ok_ = false;
};

bool PieceLength(size_t len) {
    return len >= crypto_generichash_BYTES_MIN && len <= crypto_generichash_BYTES_MAX;
}

// The serial from the pair-aware getter only on boxes whose "support_xa" is
// exactly "yes"; the other programs that open the vault choose the same way.
bool SerialGet(char *buf, int size) {
    char value[8] = {};
    const bool pairAware =
        VLIBCFileGetKeyValue(vlibi::kConfDefaults, "support_xa", value, sizeof value, 0) > 0 &&
        std::strcmp(value, "yes") == 0;
    const int rc =
        pairAware ? VORNSerialNumberGet(buf, size) : VORNKernelSerialNumberGet(buf, size);
    return rc != -1;
}

// The count of internal interfaces, 0 when it cannot be read.
unsigned MacCountGet() {
    vlibi::UniqueFd fd(::open(kNetifCount, O_RDONLY | O_CLOEXEC));
    if (!fd)
        return 0;
    char text[32] = {};
    ssize_t n = ::read(fd.Get(), text, sizeof text - 1);
    if (n <= 0)
        return 0;
    std::string_view view(text, static_cast<size_t>(n));
    int count = 0;
    if (vlibi::ScanInt(view, count) != vlibi::ScanResult::kOk || count < 0)
        return 0;
    return static_cast<unsigned>(count);
}

// One address line: exactly 12 hex digits and a newline.
bool MacParse(std::string_view line, unsigned char *mac) {
    if (line.size() != kMacLine || line.back() != '\n')
        return false;
    for (size_t i = 0; i < kMacBytes; ++i) {
        auto byte = vlibi::ParseNumber<unsigned char>(line.substr(2 * i, 2), 16);
        if (!byte)
            return false;
        mac[i] = *byte;
    }
    return true;
}

void StoreLittleEndian(uint32_t value, unsigned char *out) {
    for (int i = 0; i < 4; ++i)
        out[i] = static_cast<unsigned char>(value >> (8 * i));
}

// The digest of "/proc/cpuinfo" that older builds used as the processor
// piece: every line but the ones whose values change while the box runs.
bool LegacyCpuHash(unsigned char *out, size_t len) {
    vlibi::UniqueFile fp(std::fopen(kCpuInfo, "re"));
    if (!fp)
        return false;
    Digest digest(len);
    vlibi::LineReader reader(fp.get());
    std::string_view line;
    while (reader.Next(line)) {
        if (line.find("cpu MHz\t\t:") != std::string_view::npos ||
            line.find("bogomips\t:") != std::string_view::npos)
            continue;
        digest.Update(line);
    }
    return !reader.Failed() && digest.Final(out);
}

enum class Processor { kMachine, kLegacy };

bool KeyBuild(unsigned char *key, Processor processor) {
    pki::SecretBytes pieces(3 * PKI_VAULT_PIECE_LEN);
    if (!pieces)
        return false;
    unsigned char *piece = pieces.Data();
    const bool built = PKIVaultSerialPieceGet(piece, PKI_VAULT_PIECE_LEN) &&
                       PKIVaultMacHash(piece + PKI_VAULT_PIECE_LEN, PKI_VAULT_PIECE_LEN) &&
                       (processor == Processor::kMachine
                            ? PKIVaultCpuHash(piece + 2 * PKI_VAULT_PIECE_LEN, PKI_VAULT_PIECE_LEN)
                            : LegacyCpuHash(piece + 2 * PKI_VAULT_PIECE_LEN, PKI_VAULT_PIECE_LEN));
    return built &&
           crypto_generichash(key, PKI_VAULT_KEY_LEN, piece, pieces.Size(), nullptr, 0) == 0;
}

// Key and nonce for one opening or sealing; false (logged) when either
// cannot be built.
struct Sealing {
    pki::SecretBytes key{PKI_VAULT_KEY_LEN};
    pki::SecretBytes nonce{PKI_VAULT_NONCE_LEN};

    bool Build(Processor processor, const char *keyFailure) {
        if (!key || !KeyBuild(key.Data(), processor)) {
            syslog(LOG_ERR, "%s", keyFailure);
            return false;
        }
        if (!nonce || !PKIVaultNonceGet(nonce.Data(), nonce.Size())) {
            syslog(LOG_ERR, "fail to get nonce");
            return false;
        }
        return true;
    }
};

// Reads exactly `len` bytes unless the file ends first; false on a short read.
bool ReadWhole(int fd, unsigned char *buf, size_t len) {
    return vlibi::ReadUpTo(fd, buf, len) == static_cast<ssize_t>(len);
}

// Quiet: the test of whether the vault is new says nothing about a vault it
// cannot open.
enum class Report { kAll, kQuiet };

// The steps on the open vault file: 1 when it opened into out.
int VaultRead(int fd, unsigned char *out, const Sealing &sealing, Report report) {
    const bool loud = report == Report::kAll;
    struct stat st;
    if (::fstat(fd, &st) != 0)
        return 0;
    if (!S_ISREG(st.st_mode)) {
        if (loud)
            syslog(LOG_CRIT, "invalid Vault: !S_ISREG");
        return 0;
    }
    if (st.st_size != static_cast<off_t>(PKI_VAULT_FILE_LEN)) {
        if (loud)
            syslog(LOG_CRIT, "invalid Vault: st_size");
        return 0;
    }
    std::array<unsigned char, PKI_VAULT_FILE_LEN> box{};
    if (!ReadWhole(fd, box.data(), box.size())) {
        syslog(LOG_ERR, "unable to read the Vault");
        return 0;
    }
    if (crypto_secretbox_open_easy(out, box.data(), box.size(), sealing.nonce.Data(),
                                   sealing.key.Data()) != 0) {
        if (loud)
            syslog(LOG_ERR, "fail to decrypt vault");
        return 0;
    }
    return 1;
}

int VaultOpenWith(unsigned char *out, Processor processor, const char *keyFailure, Report report) {
    Sealing sealing;
    if (!sealing.Build(processor, keyFailure))
        return 0;
    errno = 0;
    int fd = ::open(kVaultPath, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (report == Report::kAll)
            syslog(LOG_CRIT, "unable to load the Vault (open), %s", std::strerror(errno));
        return 0;
    }
    const int result = VaultRead(fd, out, sealing, report);
    if (::close(fd) != 0)
        syslog(LOG_CRIT, "unable to load the Vault (close), %s", std::strerror(errno));
    return result;
}

}  // namespace

int PKIVaultOpen() {
    for (int i = 0; i < kMountTries; ++i) {
        if (VORNBootPartitionMount() == 0)
            return 1;
        // Harmless when the failed mount left nothing: the boot lock gives
        // back only what this process holds.
        VORNBootPartitionUmount();
    }
    return 0;
}

int PKIVaultClose() {
    for (int i = 0; i < kMountTries; ++i) {
        if (VORNBootPartitionUmount() == 0)
            return 1;
    }
    return 0;
}

int PKIVaultIsNew() {
    pki::SecretBytes scratch(PKI_VAULT_RECORD_LEN);
    if (!scratch)
        return 0;
    return VaultOpenWith(scratch.Data(), Processor::kMachine, "fail to get key", Report::kQuiet);
}

int PKIVaultLoadLegacy(unsigned char *out, size_t len) {
    if (!out || len != PKI_VAULT_RECORD_LEN)
        return 0;
    return VaultOpenWith(out, Processor::kLegacy, "fail to get legacy key", Report::kAll);
}

int PKIVaultLoad(unsigned char *out, size_t len) {
    if (!out || len != PKI_VAULT_RECORD_LEN)
        return 0;
    return VaultOpenWith(out, Processor::kMachine, "fail to get key", Report::kAll);
}

int PKIVaultFlush(const unsigned char *in, size_t len) {
    if (!in || len != PKI_VAULT_RECORD_LEN)
        return 0;
    Sealing sealing;
    if (!sealing.Build(Processor::kMachine, "fail to get key"))
        return 0;
    std::array<unsigned char, PKI_VAULT_FILE_LEN> box{};
    if (crypto_secretbox_easy(box.data(), in, len, sealing.nonce.Data(), sealing.key.Data()) != 0) {
        syslog(LOG_CRIT, "unable to flush the Vault (encrypt)");
        return 0;
    }
    // The vault is the box's only copy of its PKI material: the new one is
    // written beside it and renamed over it only when it is whole on disk.
    vlibi::FileReplacer replacer;
    if (replacer.Begin(kVaultPath) != 0 || !replacer.SetMode(0400)) {
        syslog(LOG_CRIT, "unable to flush the Vault (open), %s", std::strerror(errno));
        return 0;
    }
    const std::string_view bytes(reinterpret_cast<const char *>(box.data()), box.size());
    if (!vlibi::WriteAll(replacer.Stream(), bytes) || std::fflush(replacer.Stream()) != 0) {
        syslog(LOG_CRIT, "unable to flush the Vault (write), %s", std::strerror(errno));
        return 0;
    }
    if (::fsync(fileno(replacer.Stream())) != 0) {
        syslog(LOG_CRIT, "unable to flush the Vault (fsync), %s", std::strerror(errno));
        return 0;
    }
    if (replacer.Finish() != 0) {
        syslog(LOG_CRIT, "unable to flush the Vault (close), %s", std::strerror(errno));
        return 0;
    }
    if (replacer.Rename() != 0) {
        syslog(LOG_CRIT, "unable to flush the Vault (rename), %s", std::strerror(errno));
        return 0;
    }
    return 1;
}

int PKIVaultExist() {
    struct stat st;
    return ::stat(kVaultPath, &st) == 0 ? 1 : 0;
}

int PKIVaultKeyGet(unsigned char key[PKI_VAULT_KEY_LEN]) {
    return key && KeyBuild(key, Processor::kMachine) ? 1 : 0;
}

int PKIVaultSerialHash(unsigned char *out, size_t len) {
    if (!out || !PieceLength(len))
        return 0;
    pki::SecretBytes serial(kSerialBuffer);
    if (!serial)
        return 0;
    char *text = reinterpret_cast<char *>(serial.Data());
    if (!SerialGet(text, static_cast<int>(serial.Size())))
        return 0;
    Digest digest(len);
    digest.Update(std::string_view(text, ::strnlen(text, serial.Size())));
    return digest.Final(out) ? 1 : 0;
}

int PKIVaultSerialPieceGet(unsigned char *out, size_t len) {
    if (!PieceLength(len))
        return 0;
    return PKIVaultSerialHash(out, len);
}

int PKIVaultNonceGet(unsigned char *out, size_t len) {
    if (!PieceLength(len))
        return 0;
    return PKIVaultSerialHash(out, len);
}

int PKIVaultMacHash(unsigned char *out, size_t len) {
    if (!out || !PieceLength(len))
        return 0;
    const unsigned count = MacCountGet();
    if (count < 1 || count > kMacCountMax)
        return 0;
    pki::SecretBytes macs(kMacBytes * count);
    vlibi::UniqueFile fp(std::fopen(kMacAddresses, "re"));
    if (!macs || !fp)
        return 0;
    vlibi::LineReader reader(fp.get());
    std::string_view line;
    for (unsigned i = 0; i < count; ++i) {
        if (!reader.Next(line) || !MacParse(line, macs.Data() + kMacBytes * i))
            return 0;
    }
    Digest digest(len);
    digest.Update(std::span<const unsigned char>(macs.Data(), macs.Size()));
    return digest.Final(out) ? 1 : 0;
}

int PKIVaultCpuHash(unsigned char *out, size_t len) {
    if (!out || !PieceLength(len))
        return 0;
    std::array<unsigned char, 4> signature{};
    StoreLittleEndian(updt::CpuIdQuery(1).eax, signature.data());
    std::array<unsigned char, 48> brand{};
    for (uint32_t i = 0; i < 3; ++i) {
        const updt::CpuIdRegs regs = updt::CpuIdQuery(0x80000002u + i);
        unsigned char *at = brand.data() + 16 * i;
        StoreLittleEndian(regs.eax, at);
        StoreLittleEndian(regs.ebx, at + 4);
        StoreLittleEndian(regs.ecx, at + 8);
        StoreLittleEndian(regs.edx, at + 12);
    }
    const auto *end =
        static_cast<const unsigned char *>(std::memchr(brand.data(), 0, brand.size()));
    const size_t brandLen = end ? static_cast<size_t>(end - brand.data()) : brand.size();
    Digest digest(len);
    digest.Update(signature);
    digest.Update(std::span<const unsigned char>(brand.data(), brandLen));
    return digest.Final(out) ? 1 : 0;
}
