#include "syscalls.h"

#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>

namespace vorn::test {

void FailSyscalls(const std::vector<long> &numbers, int err) {
#if defined(__x86_64__)
    constexpr uint32_t kArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
    constexpr uint32_t kArch = AUDIT_ARCH_AARCH64;
#else
#error "FailSyscalls: unknown architecture"
#endif
    auto statement = [](uint16_t code, uint32_t k) { return sock_filter{code, 0, 0, k}; };
    // Jumps: on a match skip `jt` statements, else `jf`.
    auto equal = [](uint32_t k, uint8_t jt, uint8_t jf) {
        return sock_filter{BPF_JMP | BPF_JEQ | BPF_K, jt, jf, k};
    };
    std::vector<sock_filter> program = {
        statement(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        equal(kArch, 1, 0),
        statement(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        statement(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
    };
    const uint32_t refuse = SECCOMP_RET_ERRNO | (static_cast<uint32_t>(err) & SECCOMP_RET_DATA);
    for (long number : numbers) {
        program.push_back(equal(static_cast<uint32_t>(number), 0, 1));
        program.push_back(statement(BPF_RET | BPF_K, refuse));
    }
    program.push_back(statement(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
    sock_fprog filter{static_cast<unsigned short>(program.size()), program.data()};
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
        prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter) != 0)
        throw std::runtime_error(std::string("seccomp filter: ") + std::strerror(errno));
}

}  // namespace vorn::test
