// The processor's features, read with the processor's own instructions
// (cpuid, and xgetbv for the registers the system saves), so that choosing a
// level needs nothing from the compiler's runtime or the loader, on any
// system. This file is built for the baseline, like everything outside the
// level files.
#include "cpu_features.h"

#include "level.h"

#if defined(__x86_64__) || defined(_M_X64)
#include <cpuid.h>
#endif

namespace pixtally::kernels {

namespace {

// cpuid leaf 1, ecx.
constexpr std::uint32_t sse41_bit = 1u << 19, popcnt_bit = 1u << 23, osxsave_bit = 1u << 27,
                        avx_bit = 1u << 28;
// cpuid leaf 7, ebx.
constexpr std::uint32_t bmi1_bit = 1u << 3, avx2_bit = 1u << 5;
// xgetbv 0: the SSE (XMM) and AVX (upper YMM) state, both saved.
constexpr std::uint64_t xmm_and_ymm_saved = 0x6;

} // namespace

bool xgetbv_allowed(std::uint32_t leaf1_ecx) {
    return (leaf1_ecx & osxsave_bit) != 0;
}

std::uint32_t decode_features(const ProcessorRegisters &registers) {
    if (registers.max_leaf < 1)
        return 0;
    const std::uint32_t ecx = registers.leaf1_ecx;
    std::uint32_t features = 0;
    if ((ecx & sse41_bit) != 0)
        features |= cpu_sse41;
    if ((ecx & popcnt_bit) != 0)
        features |= cpu_popcnt;
    const std::uint32_t ebx = registers.max_leaf >= 7 ? registers.leaf7_ebx : 0;
    if ((ebx & bmi1_bit) != 0)
        features |= cpu_bmi1;
    // AVX2 needs the system to save the upper halves of the YMM registers,
    // which only xgetbv tells, and only where it may run.
    const bool ymm_saved = xgetbv_allowed(ecx) && (ecx & avx_bit) != 0 &&
                           (registers.xcr0 & xmm_and_ymm_saved) == xmm_and_ymm_saved;
    if (ymm_saved && (ebx & avx2_bit) != 0)
        features |= cpu_avx2;
    return features;
}

#if defined(__x86_64__) || defined(_M_X64)

std::uint32_t processor_features() {
    ProcessorRegisters registers{};
    unsigned eax, ebx, ecx, edx;
    registers.max_leaf = static_cast<std::uint32_t>(__get_cpuid_max(0, nullptr));
    if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0)
        return 0;
    registers.leaf1_ecx = ecx;
    if (registers.max_leaf >= 7 && __get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) != 0)
        registers.leaf7_ebx = ebx;
    if (xgetbv_allowed(registers.leaf1_ecx)) {
        unsigned low, high;
        __asm__("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
        registers.xcr0 = (std::uint64_t{high} << 32) | low;
    }
    return decode_features(registers);
}

#else

std::uint32_t processor_features() {
    return 0;
}

#endif

} // namespace pixtally::kernels
