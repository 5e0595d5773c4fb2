// The pixel kernels, compiled once for the baseline x86-64 instruction set and once for AVX2,
// chosen at run time.
#include "native/image/src/convert/Kernels.h"

#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <type_traits>
#include <vector>

namespace Orlex::detail {

namespace {
constexpr int kChunk = 32;
}

namespace baseline {
#include "native/image/src/convert/Kernels.inc"
}  // namespace baseline

#if defined(__x86_64__) && defined(__GNUC__)
// Code between the push and the pop may use AVX2 instructions, so `wide` may be entered only after
// UseWide() returned true; a processor without AVX2 would stop on an illegal instruction.
#define ORLEX_HAVE_WIDE_KERNELS 1
#pragma GCC push_options
#pragma GCC target("avx2")
#define ORLEX_WIDE_PASS 1
namespace wide {
#include "native/image/src/convert/Kernels.inc"
}  // namespace wide
#undef ORLEX_WIDE_PASS
#pragma GCC pop_options
#endif

namespace {

// Relaxed access is enough: the flag publishes no other data, and both builds stay callable
// whichever value a thread reads.
std::atomic<bool> g_wideAllowed{true};

bool UseWide() {
#ifdef ORLEX_HAVE_WIDE_KERNELS
    // The processor is asked once, on the first call; the flag is read again per band, so a switch
    // applies from the next ConvertRows call.
    static const bool supported = __builtin_cpu_supports("avx2");
    return supported && g_wideAllowed.load(std::memory_order_relaxed);
#else
    return false;
#endif
}

}  // namespace

void SetWideKernels(bool enabled) {
    g_wideAllowed.store(enabled, std::memory_order_relaxed);
}

void ConvertRows(const ConvertJob& job, int y0, int y1) {
#ifdef ORLEX_HAVE_WIDE_KERNELS
    if (UseWide()) {
        wide::RunBand(job, y0, y1);
        return;
    }
#endif
    baseline::RunBand(job, y0, y1);
}

}  // namespace Orlex::detail
