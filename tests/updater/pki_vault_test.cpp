// The PKI key vault and its re-seal hook: a real boot partition image as
// "/dev/vornboot2", the box's serial and MAC addresses as kernel entries, a
// fixture "/proc/cpuinfo" bound over the real one, and a fake processor
// identity. The expected keys and nonce below were computed once with
// Python's hashlib.blake2b from the same inputs, not with the code under test.
#include <gtest/gtest.h>
#include <sodium.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <functional>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "appliance.h"
#include "boot_device.h"
#include "cpuid_fake.h"
#include "ha_pair.h"
#include "log_match.h"
#include "pki_vault.h"
#include "proc_mounts.h"
#include "random_data.h"
#include "updater_hook_pre_lib.h"

using namespace vorn::test;

namespace {

using Bytes = std::vector<unsigned char>;

Bytes FromHex(std::string_view hex) {
    Bytes out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(
            static_cast<unsigned char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
    return out;
}

// --- the box's facts and what they give ------------------------------------------
const std::string kSerial = "2150ABC123456";
const std::string kMacLines = "001132a1b2c3\n001132A1B2C4\n001132a1b2c5\n";  // two are used
constexpr uint32_t kSignature = 0x000906EA;
// The brand string ends at its first zero byte; what follows is not hashed.
const std::string kBrand = std::string("Intel(R) Xeon(R) CPU E-2124 @ 3.30GHz") + '\0' + "junk";
const std::string kCpuInfo =
    "processor\t: 0\n"
    "vendor_id\t: GenuineIntel\n"
    "model name\t: Intel(R) Xeon(R) CPU E-2124 @ 3.30GHz\n"
    "cpu MHz\t\t: 3300.000\n"
    "cpu MHz\t: kept, one tab\n"
    "flags\t\t: fpu vme de pse\n"
    "bogomips\t: 6599.98\n"
    "\n"
    "processor\t: 1\n"
    "cpu MHz\t\t: 800.123\n"
    "bogomips\t: 6599.98\n";

const Bytes kSerialPiece = FromHex("5185afe364e57fd602994e42626700d0");
const Bytes kMacPiece = FromHex("71a48a1d05a9797da274720d11be5afb");
const Bytes kCpuPiece = FromHex("9bd00d61530945d709b5a20dc894d658");
const Bytes kMachineKey =
    FromHex("a97bddc920d8c90165947679c66bbe604466f62a5aa123a772f838db121097d6");
const Bytes kLegacyKey =
    FromHex("0efb6bf6acb7274531d1392e6f0005a17c6fd07ce4de6f044934674670a6aad5");
// The serial piece of a pair whose configured serial is "PAIRSN01".
const Bytes kPairSerialPiece = FromHex("4f4f590b2a9bbbcb9ae3e87c867d1d8a");
const Bytes kNonce = FromHex("5193db4997f1e3a0208a9257ec5110529e9f38e24ad9935d");

const std::string kDefaults = "/etc.defaults/vorninfo.conf";
const std::string kMnt = "/tmp/bootmnt";

const std::vector<std::string> kPackageCopies = {
    "/var/packages/Docker/target/lib/libvornpki.so",
    "/var/packages/Docker/target/lib/libvornpki.so.6",
    "/var/packages/Virtualization/target/lib/libvornpki.so",
    "/var/packages/Virtualization/target/lib/libvornpki.so.6",
    "/var/packages/Letterhub-Server/target/lib/libvornpki.so",
    "/var/packages/Letterhub-Server/target/lib/libvornpki.so.6",
    "/var/packages/QuickhaulServer/target/lib/libvornpki.so",
    "/var/packages/QuickhaulServer/target/lib/libvornpki.so.6",
};

// The box whose facts give the values above.
class VaultBox {
  public:
    VaultBox() : cpu_(kSignature, kBrand) {
        SetKernelEntry("vorn_serial", kSerial + "\n");
        SetKernelEntry("vorn_internal_netif_num", "2\n");
        SetKernelEntry("vorn_mac_addresses", kMacLines);
        WriteFile(kDefaults, "unique=\"vorn_x86_test\"\n");
        WriteFile("/run/cpuinfo.fixture", kCpuInfo);
        if (mount("/run/cpuinfo.fixture", "/proc/cpuinfo", nullptr, MS_BIND, nullptr) != 0)
            ADD_FAILURE() << "bind over /proc/cpuinfo: " << std::strerror(errno);
    }
    ~VaultBox() { umount2("/proc/cpuinfo", MNT_DETACH); }

  private:
    FakeCpuId cpu_;
};

// The 512-byte vault of `record` as the appliance's programs seal it.
std::string Seal(const Bytes &record, const Bytes &key, const Bytes &nonce = kNonce) {
    std::string box(record.size() + crypto_secretbox_MACBYTES, '\0');
    crypto_secretbox_easy(reinterpret_cast<unsigned char *>(box.data()), record.data(),
                          record.size(), nonce.data(), key.data());
    return box;
}

// The record in `box` when it opens with `key`, else nothing.
std::optional<Bytes> Open(const std::string &box, const Bytes &key) {
    if (box.size() < crypto_secretbox_MACBYTES)
        return std::nullopt;
    Bytes record(box.size() - crypto_secretbox_MACBYTES);
    if (crypto_secretbox_open_easy(record.data(),
                                   reinterpret_cast<const unsigned char *>(box.data()), box.size(),
                                   kNonce.data(), key.data()) != 0)
        return std::nullopt;
    return record;
}

Bytes Record() {
    const std::string bytes = RandomBytes(PKI_VAULT_RECORD_LEN, 19);
    return Bytes(bytes.begin(), bytes.end());
}

Bytes Piece(const std::function<int(unsigned char *, size_t)> &get, size_t len,
            int *result = nullptr) {
    Bytes out(len);
    const int rc = get(out.data(), len);
    if (result)
        *result = rc;
    return out;
}

void PutPackageCopies() {
    for (const std::string &path : kPackageCopies)
        WriteFile(path, "private copy");
}

int PackageCopiesLeft() {
    int left = 0;
    for (const std::string &path : kPackageCopies)
        left += Exists(path) ? 1 : 0;
    return left;
}

// Mode of a file on the boot partition, as the test sees it.
mode_t ModeOnBoot(BootDevice &boot, const std::string &name) {
    mode_t mode = 0;
    boot.With(BootDevice::kBoot, [&](const std::string &dir) {
        struct stat st;
        if (stat((dir + "/" + name).c_str(), &st) == 0)
            mode = st.st_mode & 07777;
    });
    return mode;
}

// Messages matching `pattern` whole, with their levels.
std::vector<int> Levels(SyslogCapture &log, const std::string &pattern) {
    const std::regex re(pattern);
    std::vector<int> levels;
    for (const SyslogCapture::Line &line : log.Lines()) {
        if (std::regex_match(line.message, re))
            levels.push_back(line.priority & 7);
    }
    return levels;
}

std::string HookLine(std::string_view text) {
    return "updater_hook_pre_lib\\.cpp:\\d+ " + Escaped(text);
}

}  // namespace

// --- the key, its pieces and the nonce ------------------------------------------------

TEST(PKIVaultKey, MachineKeyPiecesAndNonceEqualTheIndependentDigests) {
    VaultBox box;
    int rc = 0;
    EXPECT_EQ(Piece(PKIVaultSerialPieceGet, 16, &rc), kSerialPiece);
    EXPECT_EQ(rc, 1);
    EXPECT_EQ(Piece(PKIVaultMacHash, 16, &rc), kMacPiece);
    EXPECT_EQ(rc, 1);
    EXPECT_EQ(Piece(PKIVaultCpuHash, 16, &rc), kCpuPiece);
    EXPECT_EQ(rc, 1);
    EXPECT_EQ(Piece(PKIVaultNonceGet, 24, &rc), kNonce);
    EXPECT_EQ(rc, 1);
    Bytes key(PKI_VAULT_KEY_LEN);
    EXPECT_EQ(PKIVaultKeyGet(key.data()), 1);
    EXPECT_EQ(key, kMachineKey);
}

TEST(PKIVaultKey, LegacyKeyOpensAVaultSealedWithTheIndependentLegacyKey) {
    BootDevice boot;
    VaultBox box;
    const Bytes record = Record();
    boot.Put(BootDevice::kBoot, {{"Sone.9", Seal(record, kLegacyKey)}});
    ASSERT_EQ(PKIVaultOpen(), 1);
    Bytes out(PKI_VAULT_RECORD_LEN);
    EXPECT_EQ(PKIVaultLoadLegacy(out.data(), out.size()), 1);
    EXPECT_EQ(out, record);
    EXPECT_EQ(PKIVaultIsNew(), 0);
    EXPECT_EQ(PKIVaultClose(), 1);
}

TEST(PKIVaultKey, DigestLengthsOutside16To64Fail) {
    VaultBox box;
    const std::vector<std::pair<const char *, std::function<int(unsigned char *, size_t)>>> pieces =
        {{"serial", PKIVaultSerialHash},
         {"serial piece", PKIVaultSerialPieceGet},
         {"nonce", PKIVaultNonceGet},
         {"mac", PKIVaultMacHash},
         {"cpu", PKIVaultCpuHash}};
    for (const auto &[name, get] : pieces) {
        for (size_t len : {size_t{0}, size_t{15}, size_t{65}}) {
            int rc = -1;
            Piece(get, len, &rc);
            EXPECT_EQ(rc, 0) << name << " " << len;
        }
        for (size_t len : {size_t{16}, size_t{64}}) {
            int rc = -1;
            Piece(get, len, &rc);
            EXPECT_EQ(rc, 1) << name << " " << len;
        }
    }
}

TEST(PKIVaultKey, MacInputsThatBuildNoKey) {
    VaultBox box;
    struct Case {
        const char *name;
        const char *count;  // null: no count entry
        std::string lines;
    };
    const std::vector<Case> cases = {
        {"count 0", "0\n", kMacLines},
        {"count 65536", "65536\n", kMacLines},
        {"negative count", "-1\n", kMacLines},
        {"no count", nullptr, kMacLines},
        {"count not a number", "two\n", kMacLines},
        {"line of 12 bytes", "2\n", "001132a1b2c3\n001132a1b2c\n"},
        {"line of 14 bytes", "2\n", "001132a1b2c3\n001132a1b2c40\n"},
        {"last line without newline", "2\n", "001132a1b2c3\n001132a1b2c4"},
        {"not hex", "2\n", "001132a1b2c3\n00113Za1b2c4\n"},
        {"fewer lines than the count", "4\n", kMacLines},
    };
    for (const Case &c : cases) {
        unlink("/proc/sys/kernel/vorn_internal_netif_num");
        if (c.count)
            SetKernelEntry("vorn_internal_netif_num", c.count);
        SetKernelEntry("vorn_mac_addresses", c.lines);
        int rc = -1;
        Piece(PKIVaultMacHash, 16, &rc);
        EXPECT_EQ(rc, 0) << c.name;
        Bytes key(PKI_VAULT_KEY_LEN);
        EXPECT_EQ(PKIVaultKeyGet(key.data()), 0) << c.name;
    }
    // Only the first `count` lines count; the ones after may be anything.
    SetKernelEntry("vorn_internal_netif_num", "2\n");
    SetKernelEntry("vorn_mac_addresses", "001132a1b2c3\n001132A1B2C4\nnot an address\n");
    EXPECT_EQ(Piece(PKIVaultMacHash, 16), kMacPiece);
}

TEST(PKIVaultKey, SerialFromThePairAwareGetterOnlyWhenSupportXaIsExactlyYes) {
    VaultBox box;
    // A dual-head box has no serial through the pair-aware getter, so the
    // piece shows which getter was asked.
    const std::string defaults = "unique=\"vorn_x86_test\"\nsupport_dual_head=\"yes\"\n";
    struct Case {
        const char *xa;
        int built;
    };
    for (const Case &c :
         {Case{"yes", 0}, Case{"Yes", 1}, Case{"YES", 1}, Case{"no", 1}, Case{nullptr, 1}}) {
        WriteFile(kDefaults, defaults + (c.xa ? std::string("support_xa=") + c.xa + "\n" : ""));
        int rc = -1;
        const Bytes piece = Piece(PKIVaultSerialPieceGet, 16, &rc);
        EXPECT_EQ(rc, c.built) << (c.xa ? c.xa : "absent");
        if (c.built) {
            EXPECT_EQ(piece, kSerialPiece);
        }
    }
}

TEST(PKIVaultKey, OnASupportXaBoxOfARunningPairTheSerialIsThePairs) {
    VaultBox box;
    SetPairRunning(true);
    WritePairConf("ha_sn=\"PAIRSN01\"\n");
    WriteFile(kDefaults, "support_xa=\"yes\"\n");
    EXPECT_EQ(Piece(PKIVaultSerialPieceGet, 16), kPairSerialPiece);
    WriteFile(kDefaults, "support_xa=\"Yes\"\n");
    EXPECT_EQ(Piece(PKIVaultSerialPieceGet, 16), kSerialPiece);
}

// --- the vault functions ---------------------------------------------------------------

TEST(PKIVault, FlushWritesWhatLoadReadsAndOnlyAWholeRecord) {
    BootDevice boot;
    VaultBox box;
    const Bytes record = Record();
    ASSERT_EQ(PKIVaultOpen(), 1);
    EXPECT_EQ(PKIVaultExist(), 0);
    EXPECT_EQ(PKIVaultFlush(record.data(), record.size() - 1), 0);
    EXPECT_EQ(PKIVaultExist(), 0);
    EXPECT_EQ(PKIVaultFlush(record.data(), record.size()), 1);
    EXPECT_EQ(PKIVaultExist(), 1);
    EXPECT_EQ(PKIVaultIsNew(), 1);
    Bytes out(PKI_VAULT_RECORD_LEN);
    EXPECT_EQ(PKIVaultLoad(out.data(), out.size() + 1), 0);
    EXPECT_EQ(PKIVaultLoad(out.data(), out.size()), 1);
    EXPECT_EQ(out, record);
    EXPECT_EQ(PKIVaultClose(), 1);
    EXPECT_TRUE(BootLockFree());
    EXPECT_EQ(MountAt(kMnt), "");

    const FileMap files = boot.Files(BootDevice::kBoot);
    ASSERT_EQ(files.size(), 1u);  // no temporary file left beside it
    EXPECT_EQ(Open(files.at("Sone.9"), kMachineKey), record);
    EXPECT_EQ(ModeOnBoot(boot, "Sone.9"), 0400);
}

// --- the hook ----------------------------------------------------------------------------

TEST(UpdateVornPKIVaultKey, ResealsALegacyVaultAndDeletesThePackageCopies) {
    BootDevice boot;
    VaultBox box;
    SyslogCapture log;
    const Bytes record = Record();
    boot.Put(BootDevice::kBoot, {{"Sone.9", Seal(record, kLegacyKey)}, {"zImage", "kernel"}});
    PutPackageCopies();

    EXPECT_EQ(UpdateVornPKIVaultKey(), 0);

    const FileMap files = boot.Files(BootDevice::kBoot);
    EXPECT_EQ(files.size(), 2u) << "only the vault and the kernel";
    ASSERT_EQ(files.count("Sone.9"), 1u);
    EXPECT_EQ(files.at("Sone.9").size(), PKI_VAULT_FILE_LEN);
    EXPECT_EQ(Open(files.at("Sone.9"), kMachineKey), record);
    EXPECT_EQ(Open(files.at("Sone.9"), kLegacyKey), std::nullopt);
    EXPECT_EQ(files.at("zImage"), "kernel");
    EXPECT_EQ(ModeOnBoot(boot, "Sone.9"), 0400);
    EXPECT_EQ(PackageCopiesLeft(), 0);
    EXPECT_TRUE(BootLockFree());
    EXPECT_EQ(MountAt(kMnt), "");
    EXPECT_EQ(CountMatching(log.Messages(), ".*UpdateVornPKIVaultKey.*"), 0u)
        << Joined(log.Messages());

    // Run again, it finds the vault new and leaves everything alone.
    PutPackageCopies();
    EXPECT_EQ(UpdateVornPKIVaultKey(), 0);
    EXPECT_EQ(boot.Files(BootDevice::kBoot), files);
    EXPECT_EQ(PackageCopiesLeft(), 8);
}

TEST(UpdateVornPKIVaultKey, AVaultThatIsNewAlreadyIsLeftAlone) {
    BootDevice boot;
    VaultBox box;
    SyslogCapture log;
    const std::string sealed = Seal(Record(), kMachineKey);
    boot.Put(BootDevice::kBoot, {{"Sone.9", sealed}});
    PutPackageCopies();

    EXPECT_EQ(UpdateVornPKIVaultKey(), 0);

    EXPECT_EQ(boot.Files(BootDevice::kBoot), (FileMap{{"Sone.9", sealed}}));
    EXPECT_EQ(PackageCopiesLeft(), 8);
    EXPECT_EQ(Levels(log, HookLine("new vault, skip update")), std::vector<int>{LOG_ERR});
    EXPECT_TRUE(BootLockFree());
}

TEST(UpdateVornPKIVaultKey, VaultsAndFactsThatCannotBeResealedLeaveEverythingAsItWas) {
    BootDevice boot;
    VaultBox box;
    const Bytes record = Record();
    const std::string legacy = Seal(record, kLegacyKey);
    struct Message {
        std::string pattern;
        int level;
    };
    struct Case {
        const char *name;
        std::function<void(const std::string &bootDir)> setup;
        std::optional<std::string> vault;  // nothing: no vault file
        std::vector<Message> messages;
    };
    const Message load{HookLine("UpdateVornPKIVaultKey fail (load)"), LOG_ERR};
    const Message noLegacyKey{"fail to get legacy key", LOG_ERR};
    const Message noKey{"fail to get key", LOG_ERR};
    const Message size{"invalid Vault: st_size", LOG_CRIT};
    const std::vector<Case> cases = {
        {"no vault",
         [](const std::string &) {},
         std::nullopt,
         {{"unable to load the Vault \\(open\\), No such file or directory", LOG_CRIT}, load}},
        {"511 bytes", [](const std::string &) {}, legacy.substr(0, 511), {size, load}},
        {"513 bytes", [](const std::string &) {}, legacy + "x", {size, load}},
        {"sealed with another key",
         [](const std::string &) {},
         Seal(record, Bytes(32, 7)),
         {{"fail to decrypt vault", LOG_ERR}, load}},
        {"MAC line of 12 bytes",
         [](const std::string &) {
             SetKernelEntry("vorn_mac_addresses", "001132a1b2c3\n001132a1b2c\n");
         },
         legacy,
         {noKey, noLegacyKey, load}},
        {"count 0",
         [](const std::string &) { SetKernelEntry("vorn_internal_netif_num", "0\n"); },
         legacy,
         {noKey, noLegacyKey, load}},
        {"count 65536",
         [](const std::string &) { SetKernelEntry("vorn_internal_netif_num", "65536\n"); },
         legacy,
         {noKey, noLegacyKey, load}},
        {"a directory",
         [](const std::string &dir) { MakeDirs(dir + "/Sone.9"); },
         std::nullopt,
         {{"invalid Vault: !S_ISREG", LOG_CRIT}, load}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SetKernelEntry("vorn_internal_netif_num", "2\n");
        SetKernelEntry("vorn_mac_addresses", kMacLines);
        boot.With(BootDevice::kBoot, [&](const std::string &dir) {
            unlink((dir + "/Sone.9").c_str());
            if (c.vault)
                WriteFile(dir + "/Sone.9", *c.vault, 0400);
            c.setup(dir);
        });
        PutPackageCopies();
        SyslogCapture log;

        EXPECT_EQ(UpdateVornPKIVaultKey(), -1);

        const FileMap files = boot.Files(BootDevice::kBoot);
        const FileMap expected = c.vault ? FileMap{{"Sone.9", *c.vault}} : FileMap{};
        EXPECT_EQ(files, expected);
        EXPECT_EQ(PackageCopiesLeft(), 8);
        std::vector<std::string> patterns;
        for (const Message &m : c.messages) {
            patterns.push_back(m.pattern);
            EXPECT_EQ(Levels(log, m.pattern), std::vector<int>{m.level}) << m.pattern;
        }
        ExpectInOrder(log.Messages(), patterns);
        EXPECT_TRUE(BootLockFree());
        EXPECT_EQ(MountAt(kMnt), "");
    }
}

TEST(UpdateVornPKIVaultKey, SupportXaOtherThanExactlyYesUsesTheKernelSerial) {
    BootDevice boot;
    VaultBox box;
    // Dual-head: the pair-aware getter gives no serial here, the kernel's does.
    const std::string defaults = "unique=\"vorn_x86_test\"\nsupport_dual_head=\"yes\"\n";
    const Bytes record = Record();

    WriteFile(kDefaults, defaults + "support_xa=\"Yes\"\n");
    boot.Put(BootDevice::kBoot, {{"Sone.9", Seal(record, kLegacyKey)}});
    EXPECT_EQ(UpdateVornPKIVaultKey(), 0);
    EXPECT_EQ(Open(boot.Files(BootDevice::kBoot).at("Sone.9"), kMachineKey), record);

    WriteFile(kDefaults, defaults + "support_xa=\"yes\"\n");
    const std::string legacy = Seal(record, kLegacyKey);
    boot.Put(BootDevice::kBoot, {{"Sone.9", legacy}});
    SyslogCapture log;
    EXPECT_EQ(UpdateVornPKIVaultKey(), -1);
    EXPECT_EQ(boot.Files(BootDevice::kBoot).at("Sone.9"), legacy);
    ExpectInOrder(log.Messages(), {"fail to get key", "fail to get legacy key",
                                   HookLine("UpdateVornPKIVaultKey fail (load)")});
}

TEST(UpdateVornPKIVaultKey, NoBootDeviceNodeTriesFiveMountsAndStillUnmounts) {
    BootDevice boot;
    VaultBox box;
    boot.Put(BootDevice::kBoot, {{"Sone.9", Seal(Record(), kLegacyKey)}});
    PutPackageCopies();
    ASSERT_EQ(unlink("/dev/vornboot2"), 0);
    SyslogCapture log;

    EXPECT_EQ(UpdateVornPKIVaultKey(), -1);

    const std::vector<std::string> messages = log.Messages();
    EXPECT_EQ(
        CountMatching(
            messages,
            R"(boot/boot_lock\.cpp\(\d+\): failed to mount boot device /dev/vornboot2 /tmp/bootmnt \(errno:\d+\))"),
        5u)
        << Joined(messages);
    // One unmount after each failed try, one more on the way out.
    EXPECT_EQ(
        CountMatching(messages,
                      R"(boot/boot_lock\.cpp\(\d+\): failed to umount /tmp/bootmnt \(errno:\d+\))"),
        6u)
        << Joined(messages);
    EXPECT_EQ(Levels(log, HookLine("UpdateVornPKIVaultKey fail (open)")),
              std::vector<int>{LOG_ERR});
    ExpectInOrder(messages,
                  {".*failed to mount boot device.*", ".*failed to umount.*",
                   HookLine("UpdateVornPKIVaultKey fail (open)"), ".*failed to umount.*"});
    EXPECT_EQ(CountMatching(messages, "(unable to|invalid Vault|fail to) .*"), 0u);
    EXPECT_EQ(PackageCopiesLeft(), 8);
    EXPECT_TRUE(BootLockFree());
}

TEST(UpdateVornPKIVaultKey, AFullBootPartitionKeepsTheOldVaultByteForByte) {
    BootDevice boot(1 << 20);
    VaultBox box;
    const std::string legacy = Seal(Record(), kLegacyKey);
    // Fill what is left, the blocks kept for root included.
    boot.With(BootDevice::kBoot, [&](const std::string &dir) {
        WriteFile(dir + "/Sone.9", legacy, 0400);
        FILE *fp = std::fopen((dir + "/filler").c_str(), "w");
        ASSERT_NE(fp, nullptr);
        const std::string block(4096, 'f');
        while (std::fwrite(block.data(), 1, block.size(), fp) == block.size() &&
               std::fflush(fp) == 0) {
        }
        std::fclose(fp);
    });
    PutPackageCopies();
    SyslogCapture log;

    EXPECT_EQ(UpdateVornPKIVaultKey(), -1);

    const FileMap files = boot.Files(BootDevice::kBoot);
    EXPECT_EQ(files.at("Sone.9"), legacy);
    EXPECT_EQ(files.size(), 2u) << "no temporary file left";
    EXPECT_EQ(ModeOnBoot(boot, "Sone.9"), 0400);
    EXPECT_EQ(PackageCopiesLeft(), 8);
    EXPECT_EQ(Levels(log, "unable to flush the Vault \\(write\\), No space left on device"),
              std::vector<int>{LOG_CRIT})
        << Joined(log.Messages());
    ExpectInOrder(log.Messages(), {"unable to flush the Vault \\(write\\).*",
                                   HookLine("UpdateVornPKIVaultKey fail (flush)")});
    EXPECT_TRUE(BootLockFree());
}
