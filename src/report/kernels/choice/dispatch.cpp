// Which level's loops run. Once, at start-up, the processor's features are
// read and the highest level this binary holds that the processor runs is
// chosen, the same way on every system (no loader feature such as ifunc is
// needed):
//
//   x86-64   AVX2 (with BMI1 and POPCNT, and the system saving the 256-bit
//            registers), else SSE4.1 with POPCNT, else the SSE2 baseline
//            that every x86-64 processor has;
//   aarch64  the NEON baseline, which every aarch64 processor has;
//   others   the compiler's own vector code.
//
// Which level that is, is up to the one object of the program that defines
// level_at_start: the highest in pixtally itself, the one PIXTALLY_LEVEL
// names in the build for the tests and the benchmark. The build switch
// PIXTALLY_CPU leaves the levels above it out of the binary altogether.
#include "cpu_features.h"
#include "level.h"

namespace pixtally::kernels {

namespace {

const KernelLevel *in_use = nullptr;

void choose_once() {
    if (in_use == nullptr)
        in_use = &level_at_start();
}

// Apart, so that the row's call of kernels_in_use stays a load and a test.
[[gnu::noinline]] const LevelKernels &kernels_chosen_now() {
    choose_once();
    return in_use->kernels;
}

// At start-up, before main.
[[maybe_unused]] const bool chosen = (choose_once(), true);

} // namespace

const KernelLevel &highest_here() {
    const KernelLevel *highest = levels_built().front();
    for (const KernelLevel *level : levels_built())
        if (runs_here(*level))
            highest = level;
    return *highest;
}

const char *level_name(const KernelLevel &level) {
    return level.name;
}

bool runs_here(const KernelLevel &level) {
    return (level.needs & ~processor_features()) == 0;
}

const KernelLevel &level_in_use() {
    choose_once();
    return *in_use;
}

void use_level(const KernelLevel &level) {
    in_use = &level;
}

const LevelKernels &kernels_in_use() {
    if (in_use != nullptr)
        return in_use->kernels;
    return kernels_chosen_now(); // only before start-up has chosen
}

} // namespace pixtally::kernels
