#include "updater_cpuid.h"

#include <cpuid.h>

namespace {

updt::CpuId *g_cpuid = nullptr;

// The instruction itself, without the library's check of the highest leaf:
// the machine key has always been built from the raw answers.
updt::CpuIdRegs ProcessorQuery(uint32_t leaf) {
    updt::CpuIdRegs regs;
    __cpuid_count(leaf, 0, regs.eax, regs.ebx, regs.ecx, regs.edx);
    return regs;
}

}  // namespace

namespace updt {

CpuId *SetCpuId(CpuId *impl) {
    CpuId *previous = g_cpuid;
    g_cpuid = impl;
    return previous;
}

CpuIdRegs CpuIdQuery(uint32_t leaf) {
    return g_cpuid ? g_cpuid->Query(leaf) : ProcessorQuery(leaf);
}

}  // namespace updt
