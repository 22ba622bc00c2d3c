// SPDX-License-Identifier: BSD-3-Clause
// identify_gain -- gain setting from the band-1 calibration slope.
//
// Given:
//   slp1          band-1 slope supplied with the data
//   band1_slopes  band-1 slopes of gains 1..4 (or a whole 4x4 slope
//                 table, band fastest, of which only elements 0, 4, 8
//                 and 12 are read)
// Returned:
//   the gain 1..4 whose slope is nearest, or std::nullopt
//
// Arithmetic contract:
//   single precision only: d = |slp1 - slope| is one float subtraction
//   and a magnitude; the starting best distance 99999 is a float
//   (0x47c34f80).  No libm call.
//
// Notes:
//   1. A candidate wins only when strictly nearer than the best so far,
//      so ties go to the lower gain and a distance of 99999 or more never
//      wins.
//   2. A not-a-number distance compares false and never wins; a
//      not-a-number or infinite slp1 therefore has no winner.
//
// Special cases:
//   slp1 NaN or +-Inf          -> no winner
//   every candidate NaN        -> no winner
#include "common/exact_arithmetic.hpp"

#include <cmath>

#include "calibration/tables.hpp"
#include "czcs/calibration.hpp"

CZCS_BEGIN_NAMESPACE

namespace {
constexpr float no_distance = 99999.0f;  // 0x47c34f80
}

std::optional<std::int32_t> identify_gain(
    float slp1, const std::array<float, gain_settings>& band1_slopes) noexcept {
  std::optional<std::int32_t> gain;
  float best = no_distance;
  for (std::int32_t k = 1; k <= gain_settings; ++k) {
    const float d = std::fabs(slp1 - band1_slopes[static_cast<std::size_t>(k - 1)]);
    if (d < best) {
      gain = k;
      best = d;
    }
  }
  return gain;
}

std::optional<std::int32_t> identify_gain(
    float slp1, std::span<const float, table_bands * gain_settings> slptab) noexcept {
  return identify_gain(slp1, {slptab[0], slptab[4], slptab[8], slptab[12]});
}

std::optional<std::int32_t> identify_gain(float slp1) noexcept {
  return identify_gain(slp1, std::span<const float, 16>(detail::slope));
}

CZCS_END_NAMESPACE
