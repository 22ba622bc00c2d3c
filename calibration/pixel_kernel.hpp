// SPDX-License-Identifier: BSD-3-Clause
// Per-line coefficients and the calibration kernel (internal).
//
// Along one line the gain and the decay factors are fixed, so each band's
// radiance is one product and one sum: rad = mul * float(count) + add.
//   bands 1..4: mul = (g * rk) * slope, formed once in that order, and
//               add = yint; ((g*rk)*slope)*count + yint is then evaluated
//               with the very same roundings as the per-pixel formula.
//   band 5:     mul = slp[4], add = ofs[4]; count*slp is slp*count, since
//               IEEE multiplication is commutative bit for bit.
#ifndef CZCS_CALIBRATION_PIXEL_KERNEL_HPP
#define CZCS_CALIBRATION_PIXEL_KERNEL_HPP

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>

#include "calibration/tables.hpp"

namespace czcs::detail {

struct LineCoefficients {
  float mul[5];
  float add[5];
};

constexpr bool valid_gain(std::int32_t k) noexcept { return k >= 1 && k <= 4; }

// A gain outside 1..4 reads no table: bands 1..4 become not-a-number.
inline LineCoefficients line_coefficients(const std::array<float, 4>& g, std::int32_t k, float slp5,
                                          float ofs5) noexcept {
  LineCoefficients c;
  for (int j = 1; j <= 4; ++j) {
    const auto b = static_cast<std::size_t>(j - 1);
    if (valid_gain(k)) {
      c.mul[b] = (g[b] * rk[at(j, k)]) * slope[static_cast<std::size_t>(at(j, k))];
      c.add[b] = yint[at(j, k)];
    } else {
      c.mul[b] = std::numeric_limits<float>::quiet_NaN();
      c.add[b] = std::numeric_limits<float>::quiet_NaN();
    }
  }
  c.mul[4] = slp5;
  c.add[4] = ofs5;
  return c;
}

inline void calibrate_pixel(const LineCoefficients& c, const std::int16_t* icnt,
                            float* rad) noexcept {
  for (int b = 0; b < 5; ++b) rad[b] = c.mul[b] * static_cast<float>(icnt[b]) + c.add[b];
}

// npix pixels, 5 values each, band fastest.
void calibrate_run(const LineCoefficients& c, const std::int16_t* icnt, float* rad,
                   std::size_t npix) noexcept;

}  // namespace czcs::detail

#endif
