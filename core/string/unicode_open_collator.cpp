#include <unicode/ucol.h>

#include <atomic>

#include <vlibc/err.h>
#include <vlibc/string.h>

namespace {

// Opened once and kept for the life of the process.
std::atomic<UCollator *> g_collator{nullptr};

}  // namespace

UCollator *VLIBCUnicodeOpenCollator() {
    if (UCollator *collator = g_collator.load(std::memory_order_acquire))
        return collator;
    UErrorCode status = U_ZERO_ERROR;
    UCollator *opened = ucol_open("", &status);
    if (U_FAILURE(status) || !opened) {
        VLIBC_ERR_SET(ERR_OPEN);
        return nullptr;
    }
    // Two threads that open at once keep the first one.
    UCollator *expected = nullptr;
    if (!g_collator.compare_exchange_strong(expected, opened, std::memory_order_acq_rel)) {
        ucol_close(opened);
        return expected;
    }
    return opened;
}
