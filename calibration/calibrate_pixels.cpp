// SPDX-License-Identifier: BSD-3-Clause
// calibrate_run -- the calibration kernel over the pixels of a line.
//
// Given:
//   c      per-line coefficients (calibration/pixel_kernel.hpp)
//   icnt   npix x 5 counts, band fastest
// Returned:
//   rad    npix x 5 radiances, same layout
//
// Arithmetic contract: per value one float multiply and one float add,
//   rad = mul[band] * float(count) + add[band], never fused (the library
//   is compiled with -ffp-contract=off), so a vectorised loop gives the
//   same bits as calibrate_pixel.  No libm call.
//
// Notes:
//   1. Four pixels are 20 consecutive values; with the coefficients laid
//      out over 20 lanes the inner loop has no dependence on the band and
//      vectorises into whole SIMD registers.  The remaining pixels (npix
//      mod 4) go through calibrate_pixel.
#include "common/exact_arithmetic.hpp"

#include "calibration/pixel_kernel.hpp"

namespace czcs::detail {

void calibrate_run(const LineCoefficients& c, const std::int16_t* icnt, float* rad,
                   std::size_t npix) noexcept {
  constexpr std::size_t block = 20;  // 4 pixels of 5 bands
  float mul[block];
  float add[block];
  for (std::size_t i = 0; i < block; ++i) {
    mul[i] = c.mul[i % 5];
    add[i] = c.add[i % 5];
  }
  const std::size_t nblocks = npix / 4;
  for (std::size_t b = 0; b < nblocks; ++b) {
    const std::int16_t* in = icnt + b * block;
    float* out = rad + b * block;
    for (std::size_t i = 0; i < block; ++i) out[i] = mul[i] * static_cast<float>(in[i]) + add[i];
  }
  for (std::size_t p = nblocks * 4; p < npix; ++p) calibrate_pixel(c, icnt + p * 5, rad + p * 5);
}

}  // namespace czcs::detail
