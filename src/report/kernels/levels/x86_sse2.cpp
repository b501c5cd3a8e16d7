// The x86-64 baseline: SSE2, which every x86-64 processor has.
#include <smmintrin.h>

#include "begin.h"
#include "x86_128-inl.h"

using Ops = X86x128<false>;
constexpr std::uint32_t needs = 0;

#include "end.h"
