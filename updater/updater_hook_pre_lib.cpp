#define VORN_SOURCE_FILE "updater_hook_pre_lib.cpp"
#include "updater_hook_pre_lib.h"

#include <unistd.h>

#include <vlibc/err.h>

#include "pki_vault.h"

namespace {

// Packages that carried their own copy of the PKI library, which opens the
// vault only with the old key.
constexpr const char *kPackagePkiCopies[] = {
    "/var/packages/Docker/target/lib/libvornpki.so",
    "/var/packages/Docker/target/lib/libvornpki.so.6",
    "/var/packages/Virtualization/target/lib/libvornpki.so",
    "/var/packages/Virtualization/target/lib/libvornpki.so.6",
    "/var/packages/Letterhub-Server/target/lib/libvornpki.so",
    "/var/packages/Letterhub-Server/target/lib/libvornpki.so.6",
    "/var/packages/QuickhaulServer/target/lib/libvornpki.so",
    "/var/packages/QuickhaulServer/target/lib/libvornpki.so.6",
};

// Steps 3 to 6, with the boot partition mounted.
int ResealMounted() {
    if (PKIVaultIsNew()) {
        VLIBC_LOG_ERR("new vault, skip update");
        return 0;
    }
    pki::SecretBytes record(PKI_VAULT_RECORD_LEN);
    if (!record || !PKIVaultLoadLegacy(record.Data(), record.Size())) {
        VLIBC_LOG_ERR("UpdateVornPKIVaultKey fail (load)");
        return -1;
    }
    if (!PKIVaultFlush(record.Data(), record.Size())) {
        VLIBC_LOG_ERR("UpdateVornPKIVaultKey fail (flush)");
        return -1;
    }
    for (const char *path : kPackagePkiCopies)
        ::unlink(path);
    return 0;
}

}  // namespace

int UpdateVornPKIVaultKey() {
    if (sodium_init() == -1)
        return -1;
    int result;
    if (!PKIVaultOpen()) {
        VLIBC_LOG_ERR("UpdateVornPKIVaultKey fail (open)");
        result = -1;
    } else {
        result = ResealMounted();
    }
    if (!PKIVaultClose())
        VLIBC_LOG_ERR("UpdateVornPKIVaultKey fail (close)");
    return result;
}
