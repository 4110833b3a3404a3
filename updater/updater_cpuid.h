// The processor's own answers (the CPUID instruction), the one input of the
// machine-bound key that only the hardware can give. Tests put their own
// implementation in; the product asks the processor.
#pragma once

#include <cstdint>

namespace updt {

struct CpuIdRegs {
    uint32_t eax = 0;
    uint32_t ebx = 0;
    uint32_t ecx = 0;
    uint32_t edx = 0;
};

class CpuId {
  public:
    virtual ~CpuId() = default;
    // The registers that CPUID gives for `leaf` (sub-leaf 0).
    virtual CpuIdRegs Query(uint32_t leaf) = 0;
};

// Installs `impl` (null: the processor again) and returns the one it replaces
// (null for the processor).
CpuId *SetCpuId(CpuId *impl);

// CPUID of the installed implementation.
CpuIdRegs CpuIdQuery(uint32_t leaf);

}  // namespace updt
