// SPDX-License-Identifier: BSD-3-Clause
// decay_factors -- reciprocal sensitivity of bands 1..4 at an orbit.
//
// Given:
//   n     orbit number, already clamped to at most 39000
// Returned:
//   g     decay correction factors of bands 1..4
//
// Arithmetic contract (single precision, every step rounded to float,
// in this order, no fused multiply-add, no libm call):
//   i    the decay interval with iorbdec(i) <= n < iorbdec(i+1); 39000
//        closes interval 4
//   a  = dec(j,i+1) - dec(j,i)
//   s  = float(iorbdec(i+1)) - float(iorbdec(i))
//   t  = float(n - iorbdec(i))            integer difference, then convert
//   r  = (a / s) * t + dec(j,i)
//   g  = 1 / r
//   band 4, n > 6750:  g = 1 / (float(n - 6750) * -2.790697e-6 + 1)
//
// Notes:
//   1. The break points are orbits 1, 5000, 7000, 20000, 39000; the
//      intervals cover 1..4999, 5000..6999, 7000..19999, 20000..39000.
//      Taking 39000 into interval 4 gives at that orbit t = s, so
//      r = (a/s)*s + dec(j,4), the sensitivity of the last break point
//      within the rounding of a/s*s.
//   2. The band-4 law falls from 1 at orbit 6750 to 0.91 at 39000, the
//      last band-4 break point; in single precision its value at 39000
//      is exactly 1/0.91f.
//   3. Conversions of orbit numbers (at most 39000 in magnitude of the
//      differences) to float are exact.
//
// Special cases:
//   n < 1      -> no interval: g = NaN for all four bands; no table is
//                 read out of bounds
#include "common/exact_arithmetic.hpp"

#include "calibration/decay_factors.hpp"

#include <limits>

#include "calibration/tables.hpp"

namespace czcs::detail {

namespace {
constexpr std::int32_t band4_law_start = 6750;
constexpr float band4_law_slope = -2.790697e-6f;  // 0xb63b47cf
}  // namespace

std::int32_t clamp_orbit(std::int32_t iorb) noexcept {
  const std::int32_t last = iorbdec[decay_points - 1];
  return iorb > last ? last : iorb;
}

std::array<float, 4> decay_factors(std::int32_t n) noexcept {
  std::array<float, 4> g;
  if (n < iorbdec[0] || n > iorbdec[decay_points - 1]) {
    g.fill(std::numeric_limits<float>::quiet_NaN());
    return g;
  }
  int i = 1;  // interval, from 1
  while (i < decay_points - 1 && n >= iorbdec[i]) ++i;
  for (int j = 1; j <= 4; ++j) {
    const float lo = dec[at(j, i)];
    const float a = dec[at(j, i + 1)] - lo;
    const float s = static_cast<float>(iorbdec[i]) - static_cast<float>(iorbdec[i - 1]);
    const float t = static_cast<float>(n - iorbdec[i - 1]);
    const float r = (a / s) * t + lo;
    g[static_cast<std::size_t>(j - 1)] = 1.0f / r;
  }
  if (n > band4_law_start) {
    const float x = static_cast<float>(n - band4_law_start) * band4_law_slope;
    g[3] = 1.0f / (x + 1.0f);
  }
  return g;
}

}  // namespace czcs::detail
