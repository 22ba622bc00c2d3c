// SPDX-License-Identifier: BSD-3-Clause
// angle_run_for_this_cpu -- the azimuth kernel for the processor at hand.
//
// Given:    nothing (asks the processor once)
// Returned: angle_run compiled for AVX2 where the processor and the
//           operating system support it, for the baseline elsewhere
//
// Arithmetic contract: both are angle_run (geometry/scan_line.hpp) with
// the same operations on the same operands; only the width of the
// vectors differs.  Each lane of a vector division, multiply, add or
// comparison is the scalar IEEE operation, so the bits are the same on
// every processor.
//
// Notes:
//   1. The AVX2 version is the same inline code compiled with a target
//      attribute, in this file only, so that no copy of an inline routine
//      compiled for AVX2 can stand in for the baseline one elsewhere.
//      AVX2 brings no fused multiply-add (that is FMA, not asked for),
//      and contraction is off for the library in any case.
//   2. What the wider vectors buy: the two divisions per pixel (the
//      latitude by radeg, the cosine rule's quotient) run four at a time.
//   3. The libm calls are glibc's own, which picks its variants by the
//      processor itself.
#include "common/exact_arithmetic.hpp"

#include "geometry/angle_runs.hpp"

#include "geometry/scan_line.hpp"

namespace czcs::detail {

void angle_run_baseline(const LineFrame& f, const PixelRun& p, const float* xlat, float* senz,
                        float* sena, std::size_t n) noexcept {
  angle_run(f, p, xlat, senz, sena, n);
}

#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
namespace {
[[gnu::target("avx2"), gnu::flatten]] void angle_run_avx2_impl(const LineFrame& f, const PixelRun& p,
                                                              const float* xlat, float* senz,
                                                              float* sena, std::size_t n) noexcept {
  angle_run<Libm, 4>(f, p, xlat, senz, sena, n);
}
}  // namespace

const AngleRun angle_run_avx2 = angle_run_avx2_impl;

bool avx2_available() noexcept {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2");
}
#else
const AngleRun angle_run_avx2 = nullptr;

bool avx2_available() noexcept { return false; }
#endif

AngleRun angle_run_for_this_cpu() noexcept {
  static const AngleRun chosen = avx2_available() ? angle_run_avx2 : angle_run_baseline;
  return chosen;
}

}  // namespace czcs::detail
