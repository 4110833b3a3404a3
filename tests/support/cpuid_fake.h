// Takes the place of the processor's CPUID answers (updater_cpuid.h) while it
// lives: a processor signature for leaf 1 and a 48-byte brand string for the
// leaves 0x80000002 to 0x80000004; every other leaf answers zeros.
// Header only: only tests that link the driver include it.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <string_view>

#include "updater_cpuid.h"

namespace vorn::test {

class FakeCpuId : public updt::CpuId {
  public:
    // `brand` is cut or padded with zero bytes to 48.
    FakeCpuId(uint32_t signature, std::string_view brand)
        : signature_(signature), previous_(updt::SetCpuId(this)) {
        std::copy_n(brand.begin(), std::min(brand.size(), brand_.size()), brand_.begin());
    }
    FakeCpuId(const FakeCpuId &) = delete;
    FakeCpuId &operator=(const FakeCpuId &) = delete;
    ~FakeCpuId() override { updt::SetCpuId(previous_); }

    updt::CpuIdRegs Query(uint32_t leaf) override {
        updt::CpuIdRegs regs;
        if (leaf == 1) {
            regs.eax = signature_;
        } else if (leaf >= 0x80000002u && leaf <= 0x80000004u) {
            const unsigned char *at = brand_.data() + 16 * (leaf - 0x80000002u);
            regs.eax = Word(at);
            regs.ebx = Word(at + 4);
            regs.ecx = Word(at + 8);
            regs.edx = Word(at + 12);
        }
        return regs;
    }

  private:
    static uint32_t Word(const unsigned char *at) {
        return uint32_t{at[0]} | uint32_t{at[1]} << 8 | uint32_t{at[2]} << 16 |
               uint32_t{at[3]} << 24;
    }

    uint32_t signature_;
    std::array<unsigned char, 48> brand_{};
    updt::CpuId *previous_;
};

}  // namespace vorn::test
