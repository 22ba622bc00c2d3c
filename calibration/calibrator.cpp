// SPDX-License-Identifier: BSD-3-Clause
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

#include <cstdio>
#include <limits>
#include <stdexcept>
#include <string>

#include "calibration/decay_factors.hpp"
#include "calibration/pixel_kernel.hpp"
#include "calibration/tables.hpp"
#include "czcs/calibration.hpp"

CZCS_BEGIN_NAMESPACE

namespace {

// Messages are formatted with snprintf: std::to_string would leave
// libstdc++'s unique digit tables among the library's exported symbols.
template <class... T>
std::string format(const char* fmt, T... args) {
  char buf[512];
  std::snprintf(buf, sizeof buf, fmt, args...);
  return buf;
}

}  // namespace

struct CalibratorAccess {
  // The gain to use for a line whose band-1 slope is slp1: identified
  // afresh when slp1 differs from the remembered slope (a not-a-number on
  // either side counts as different).  Writes nothing.
  struct Step {
    std::int32_t k;   // the gain to use
    bool identified;  // slp1 differed from the remembered slope
    bool won;         // and a gain won: k is the winner
  };
  static Step gain_for(const Calibrator& c, float slp1, std::int32_t igain) noexcept {
    if (slp1 == c.slope1_) return {igain, false, false};
    const std::optional<std::int32_t> winner = identify_gain(slp1);
    return {winner.value_or(igain), true, winner.has_value()};
  }

  // The refusal of a gain outside 1..4, saying how it came to be used:
  // either the band-1 slope did not change, so the gain variable carried
  // it, or the slope identified no gain.
  [[noreturn]] static void bad_gain(float slp1, const Step& step) {
    const char* why =
        step.identified
            ? "identifies no gain (it is not a number, infinite, or 99999 or more from every "
              "gain's slope), so the gain variable passed in (%d) is used; pass a gain 1 to 4 "
              "for such a line."
            : "equals that of the last gain identification, so the gain was not identified "
              "again and the gain variable passed in (%d) is used; pass the gain variable as "
              "the previous call left it, or a gain 1 to 4.";
    const std::string head = format(
        "czcs::Calibrator: gain setting %d is outside the valid range 1 to 4: the band-1 slope "
        "%.9g ",
        step.k, static_cast<double>(slp1));
    throw std::invalid_argument(head + format(why, step.k));
  }

  // Writes a winning gain to igain and remembers the slope.
  static void commit(Calibrator& c, float slp1, const Step& step, std::int32_t& igain) noexcept {
    if (!step.identified) return;
    if (step.won) igain = step.k;
    c.slope1_ = slp1;
  }
};

Calibrator::Calibrator(std::int32_t orbit) {
  if (orbit < first_orbit) {
    throw std::invalid_argument(
        format("czcs::Calibrator: orbit number %d is outside the valid range 1 to 39000 "
               "(larger orbit numbers are clamped to 39000)",
               orbit));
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

void Calibrator::calibrate(std::span<const float, bands> slp, std::span<const float, bands> ofs,
                           std::span<const std::int16_t, bands> icnt, std::int32_t& igain,
                           std::span<float, bands> rad) {
  const CalibratorAccess::Step step = CalibratorAccess::gain_for(*this, slp[0], igain);
  if (!detail::valid_gain(step.k)) CalibratorAccess::bad_gain(slp[0], step);
  CalibratorAccess::commit(*this, slp[0], step, igain);
  const detail::LineCoefficients c = detail::line_coefficients(g_, step.k, slp[4], ofs[4]);
  detail::calibrate_pixel(c, icnt.data(), rad.data());
}

void Calibrator::calibrate_pixels(std::span<const float, bands> slp,
                                  std::span<const float, bands> ofs,
                                  std::span<const std::int16_t> icnt, std::int32_t& igain,
                                  std::span<float> rad) {
  if (icnt.size() != rad.size() || icnt.size() % bands != 0) {
    throw std::invalid_argument(
        format("czcs::Calibrator::calibrate_pixels: icnt and rad must hold 5 values per pixel "
               "and the same number of pixels (icnt has %zu, rad has %zu)",
               icnt.size(), rad.size()));
  }
  if (icnt.empty()) return;
  const CalibratorAccess::Step step = CalibratorAccess::gain_for(*this, slp[0], igain);
  if (!detail::valid_gain(step.k)) CalibratorAccess::bad_gain(slp[0], step);
  CalibratorAccess::commit(*this, slp[0], step, igain);
  // Along the line slp[0] no longer differs from the remembered slope
  // (unless it is not-a-number, whose identification has no winner and
  // so leaves the gain as it is): every pixel uses gain k.
  const detail::LineCoefficients c = detail::line_coefficients(g_, step.k, slp[4], ofs[4]);
  detail::calibrate_run(c, icnt.data(), rad.data(), icnt.size() / bands);
}

void Calibrator::calibrate_unchecked(const float* slp, const float* ofs, const std::int16_t* icnt,
                                     std::int32_t& igain, float* rad) noexcept {
  const CalibratorAccess::Step step = CalibratorAccess::gain_for(*this, slp[0], igain);
  CalibratorAccess::commit(*this, slp[0], step, igain);
  const detail::LineCoefficients c = detail::line_coefficients(g_, step.k, slp[4], ofs[4]);
  detail::calibrate_pixel(c, icnt, rad);
}

CZCS_END_NAMESPACE
