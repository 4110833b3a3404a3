// The machine-bound PKI key vault: one 512-byte secret box "Sone.9" on boot
// partition 2 (mounted at "/tmp/bootmnt"), whose key is built at run time from
// the box's serial number, its internal MAC addresses and its processor, and
// never stored, logged or shown. Keys, nonces and the opened record live in
// guarded memory that is wiped when it goes.
//
// Every function answers 1 for success and 0 for failure; failures are
// logged without a place prefix.
#pragma once

#include <cstddef>

#include <sodium.h>

inline constexpr size_t PKI_VAULT_RECORD_LEN = 496;  // the opened record
inline constexpr size_t PKI_VAULT_FILE_LEN = 512;    // tag and ciphertext
inline constexpr size_t PKI_VAULT_KEY_LEN = 32;
inline constexpr size_t PKI_VAULT_NONCE_LEN = 24;
inline constexpr size_t PKI_VAULT_PIECE_LEN = 16;  // each input of the key

// Mounts boot partition 2 under the boot lock: up to 5 tries, an unmount
// after each failed one.
int PKIVaultOpen();
// Unmounts it and releases the lock (up to 5 tries).
int PKIVaultClose();

// 1 when the vault opens with the machine key (no message when it does not).
int PKIVaultIsNew();
// Opens the vault into out (len 496) with the key of older builds, whose
// processor piece digests "/proc/cpuinfo", or with the machine key.
int PKIVaultLoadLegacy(unsigned char *out, size_t len);
int PKIVaultLoad(unsigned char *out, size_t len);
// Seals in (len 496) with the machine key into the vault. The old vault stays
// as it was until the new one is complete on disk.
int PKIVaultFlush(const unsigned char *in, size_t len);
// 1 when the vault file exists.
int PKIVaultExist();

// The machine key: BLAKE2b-256 over the serial, MAC and processor pieces.
int PKIVaultKeyGet(unsigned char key[PKI_VAULT_KEY_LEN]);

// Unkeyed BLAKE2b digests of len bytes (16 to 64). The serial comes from the
// pair-aware getter when "support_xa" is exactly "yes", else from the kernel.
int PKIVaultSerialHash(unsigned char *out, size_t len);
int PKIVaultSerialPieceGet(unsigned char *out, size_t len);
// The nonce (len 24): a digest of the serial.
int PKIVaultNonceGet(unsigned char *out, size_t len);
// Over the raw bytes of the first "vorn_internal_netif_num" (1 to 65535)
// lines of "vorn_mac_addresses", each 12 hex digits and a newline.
int PKIVaultMacHash(unsigned char *out, size_t len);
// Over the processor signature (CPUID leaf 1, EAX, little-endian) and its
// brand string up to the first zero byte.
int PKIVaultCpuHash(unsigned char *out, size_t len);

namespace pki {

// A block of guarded memory (sodium_malloc), wiped and freed when it goes.
class SecretBytes {
  public:
    explicit SecretBytes(size_t size);
    SecretBytes(const SecretBytes &) = delete;
    SecretBytes &operator=(const SecretBytes &) = delete;
    ~SecretBytes();

    // Null when the block could not be had.
    unsigned char *Data() const { return data_; }
    size_t Size() const { return size_; }
    explicit operator bool() const { return data_ != nullptr; }

  private:
    unsigned char *data_ = nullptr;
    size_t size_ = 0;
};

}  // namespace pki
