// What the processor offers the levels above its architecture's baseline.
// The registers are read at one edge (processor_features); what they mean
// is decided by pure functions of their values, which the tests check on a
// table of processors.
#pragma once

#include <cstdint>

namespace pixtally::kernels {

// An x86-64 processor's word on itself: cpuid's, and xgetbv's on the
// registers the system saves on a task switch.
struct ProcessorRegisters {
    std::uint32_t max_leaf;  // cpuid leaf 0, eax: the highest leaf it answers
    std::uint32_t leaf1_ecx; // cpuid leaf 1, ecx
    std::uint32_t leaf7_ebx; // cpuid leaf 7 subleaf 0, ebx, where max_leaf reaches 7
    std::uint64_t xcr0;      // xgetbv 0, where xgetbv_allowed
};

// Whether xgetbv may run at all: only where the system has enabled it
// (OSXSAVE). Elsewhere it is an invalid instruction.
bool xgetbv_allowed(std::uint32_t leaf1_ecx);

// The CpuFeature bits (level.h) that the registers describe.
std::uint32_t decode_features(const ProcessorRegisters &registers);

// The CpuFeature bits this processor and its system provide; none on
// architectures whose levels need nothing.
std::uint32_t processor_features();

} // namespace pixtally::kernels
