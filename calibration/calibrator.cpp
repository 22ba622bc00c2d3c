// Calibrator -- construction and per-pixel calibration of counts.
//
// Given (calibrate):
//   slp    slopes of the line, bands 1..5; slp[0] and slp[4] read
//   ofs    offsets of the line, bands 1..5; ofs[4] read
//   icnt   counts of bands 1..5
//   igain  gain in force; given and returned
// Returned:
//   rad    radiances of bands 1..5
//
// Arithmetic contract (single precision, every step rounded to float,
// no fused multiply-add, no libm call):
//   bands 1..4:  rad = ((g * rk) * slope) * float(icnt) + yint
//   band 5:      rad = float(icnt) * slp[4] + ofs[4]
//   table values are the floats of calibration/tables.cpp; counts
//   convert to float exactly.
//
// Notes:
//   1. The gain is identified again when slp[0] differs from the band-1
//      slope of the last identification (a not-a-number on either side
//      counts as different); a winner is written to igain, and the slope
//      is remembered.  A new calibrator remembers not-a-number, so its
//      first call always identifies.
//   2. The gain used is the one igain then holds.
//
// Special cases:
//   gain outside 1..4   calibrate(): std::invalid_argument, nothing
//                       changed; calibrate_unchecked(): rad[0..3] NaN,
//                       no table read
//   NaN decay factors   rad[0..3] NaN (orbit below 1, unchecked only)
#include "common/exact_arithmetic.hpp"

#include <limits>
#include <stdexcept>
#include <string>

#include "calibration/decay_factors.hpp"
#include "calibration/pixel_kernel.hpp"
#include "calibration/tables.hpp"
#include "czcs/calibration.hpp"

namespace czcs {

namespace {

[[noreturn]] void bad_gain(std::int32_t k) {
  throw std::invalid_argument("czcs::Calibrator: gain setting " + std::to_string(k) +
                              " is outside the valid range 1 to 4");
}

}  // namespace

Calibrator::Calibrator(std::int32_t orbit) {
  if (orbit < first_orbit) {
    throw std::invalid_argument("czcs::Calibrator: orbit number " + std::to_string(orbit) +
                                " is outside the valid range 1 to 39000 (larger orbit "
                                "numbers are clamped to 39000)");
  }
  *this = unchecked(orbit);
}

Calibrator Calibrator::unchecked(std::int32_t orbit) noexcept {
  Calibrator c;
  c.orbit_ = detail::clamp_orbit(orbit);
  c.g_ = detail::decay_factors(c.orbit_);
  c.slope1_ = std::numeric_limits<float>::quiet_NaN();
  return c;
}

std::int32_t Calibrator::gain_for(float slp1, std::int32_t igain) const noexcept {
  if (slp1 == slope1_) return igain;
  return identify_gain(slp1).value_or(igain);
}

void Calibrator::commit(float slp1, std::int32_t k, std::int32_t& igain) noexcept {
  if (!(slp1 == slope1_)) {
    // A gain other than the caller's came only from a winner; a winner
    // equal to the caller's value writes the same value.
    if (identify_gain(slp1)) igain = k;
    slope1_ = slp1;
  }
}

void Calibrator::calibrate(std::span<const float, bands> slp, std::span<const float, bands> ofs,
                           std::span<const std::int16_t, bands> icnt, std::int32_t& igain,
                           std::span<float, bands> rad) {
  const std::int32_t k = gain_for(slp[0], igain);
  if (!detail::valid_gain(k)) bad_gain(k);
  commit(slp[0], k, igain);
  const detail::LineCoefficients c = detail::line_coefficients(g_, k, slp[4], ofs[4]);
  detail::calibrate_pixel(c, icnt.data(), rad.data());
}

void Calibrator::calibrate_pixels(std::span<const float, bands> slp,
                                  std::span<const float, bands> ofs,
                                  std::span<const std::int16_t> icnt, std::int32_t& igain,
                                  std::span<float> rad) {
  if (icnt.size() != rad.size() || icnt.size() % bands != 0) {
    throw std::invalid_argument(
        "czcs::Calibrator::calibrate_pixels: icnt and rad must hold 5 values per pixel "
        "and the same number of pixels (icnt has " +
        std::to_string(icnt.size()) + ", rad has " + std::to_string(rad.size()) + ")");
  }
  if (icnt.empty()) return;
  const std::int32_t k = gain_for(slp[0], igain);
  if (!detail::valid_gain(k)) bad_gain(k);
  commit(slp[0], k, igain);
  // Along the line slp[0] no longer differs from the remembered slope
  // (unless it is not-a-number, whose identification has no winner and
  // so leaves the gain as it is): every pixel uses gain k.
  const detail::LineCoefficients c = detail::line_coefficients(g_, k, slp[4], ofs[4]);
  detail::calibrate_run(c, icnt.data(), rad.data(), icnt.size() / bands);
}

void Calibrator::calibrate_unchecked(const float* slp, const float* ofs,
                                     const std::int16_t* icnt, std::int32_t& igain,
                                     float* rad) noexcept {
  const std::int32_t k = gain_for(slp[0], igain);
  commit(slp[0], k, igain);
  const detail::LineCoefficients c = detail::line_coefficients(g_, k, slp[4], ofs[4]);
  detail::calibrate_pixel(c, icnt, rad);
}

}  // namespace czcs
