// The SSE4.1 level (with POPCNT): 128-bit vectors with unsigned 32-bit min
// and max, and 32-bit multiplies. Built with -msse4.1 -mpopcnt.
#include <smmintrin.h>

#include "begin.h"
#include "x86_128-inl.h"

using Ops = X86x128<true>;
constexpr std::uint32_t needs = cpu_sse41 | cpu_popcnt;

#include "end.h"
