// Opens a level's own namespace and brings in the loops every level runs,
// written once on the level's operations; end.h closes it with the level's
// entry. Every copy of the loops is thus built for one level's instructions
// alone, and no copy built for one level can stand in for another's when
// the program is linked (tests/level_symbols checks the objects for it).
//
// A level's file, built with PIXTALLY_LEVEL_NAMESPACE (its file's name) and
// PIXTALLY_LEVEL_NAME (its name in the list of levels) defined:
//
//   #include <its instruction set's header>
//   #include "begin.h"
//   ... its operations; then
//   using Ops = ...;                         // they satisfy LevelOps
//   constexpr std::uint32_t needs = ...;     // CpuFeature bits
//   #include "end.h"
//
// The files ending in -inl.h are read here, inside the namespace, and
// nowhere else: they include nothing themselves (level.h, below, brings
// every header they use), and each uses those before it.
#if !defined(PIXTALLY_LEVEL_NAMESPACE) || !defined(PIXTALLY_LEVEL_NAME)
#error "a level's file is built with PIXTALLY_LEVEL_NAMESPACE and PIXTALLY_LEVEL_NAME"
#endif

#include "level.h"

namespace pixtally::kernels::PIXTALLY_LEVEL_NAMESPACE {
namespace {

// clang-format off
#include "level_ops-inl.h"     // what a level provides: the concept and its flags
#include "lanes-inl.h"         // blocks, lanes, and folding lanes into channels
#include "narrow_loop-inl.h"   // 8-bit rows, squares summed exactly
#include "quotient_sums-inl.h" // the sums of d, for 16-bit runs
#include "tie_scan-inl.h"      // the scan of the ties, on plain 64-bit words
#include "step_flags-inl.h"    // a step's tie and odd-d flags, from its samples
#include "run_loop-inl.h"      // the passes over a 16-bit run, and its kinds
#include "level_entry-inl.h"   // make_level: the entry, its flags and probes
// clang-format on
