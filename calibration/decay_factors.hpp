// SPDX-License-Identifier: BSD-3-Clause
// Sensitivity-decay correction of bands 1..4 (internal).
#ifndef CZCS_CALIBRATION_DECAY_FACTORS_HPP
#define CZCS_CALIBRATION_DECAY_FACTORS_HPP

#include <array>
#include <cstdint>

namespace czcs::detail {

// Orbit number after the clamp of large orbit numbers to the last break point.
std::int32_t clamp_orbit(std::int32_t iorb) noexcept;

// Decay factors g(1..4) at a clamped orbit n; not-a-number for n < 1.
std::array<float, 4> decay_factors(std::int32_t n) noexcept;

}  // namespace czcs::detail

#endif
