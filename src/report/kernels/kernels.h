// The row kernels: one row's samples into the running figures of the three
// channels, with the same result as adding them one by one in file order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "libnetpbm.h"

struct ChannelTally; // channel_accumulator.h

namespace pixtally::kernels {

// Adds the row's width pixels to the tally's three channels, in place. Samples
// up to the tally's maxval take the fast paths; any sample is still counted
// exactly by the rule.
void add_row(ChannelTally &tally, const pixel *row, std::size_t width);

// An instruction-set level the kernels are built for (level.h). The lowest
// is the architecture's baseline: SSE2 on x86-64, NEON on aarch64, the
// compiler's own vector code elsewhere. Every level gives the same figures.
struct KernelLevel;

// The levels this binary holds, lowest first.
std::span<const KernelLevel *const> levels_built();

const char *level_name(const KernelLevel &level);

// Whether this processor has what the level needs.
bool runs_here(const KernelLevel &level);

// The highest level this binary holds that this processor runs.
const KernelLevel &highest_here();

// The level the program starts with, defined by one object that each
// program links: choose_highest.cpp (highest_here) in pixtally, and
// choose_from_environment.cpp (the level PIXTALLY_LEVEL names) in the
// programs built for the tests, the fuzzing and the benchmark alone.
const KernelLevel &level_at_start();

// The level in use: level_at_start, or the one use_level chose since.
const KernelLevel &level_in_use();
void use_level(const KernelLevel &level);

} // namespace pixtally::kernels
