// SPDX-License-Identifier: BSD-3-Clause
// The exported C routines: thin wrappers over the C++ core.
//
// Each wrapper turns addresses into values, calls a noexcept routine of
// the core and stores the results.  None can throw: every path they take
// is declared noexcept and reports out-of-domain input as not-a-number.
#include "common/exact_arithmetic.hpp"

#include <bit>
#include <cstdint>
#include <new>

#include "calibration/pixel_kernel.hpp"
#include "geometry/thread_geometry.hpp"

#include "czcs.h"
#include "czcs/calibration.hpp"
#include "czcs/geometry.hpp"

namespace {

// The process-wide calibration state of czcscal_.  Zero when the library
// is loaded (no constructor runs, so no static-initialisation order to
// depend on); the first call builds the calibrator in place.  Unguarded,
// as czcscal_ is documented not to be called from two threads at once.
struct ProcessCalibration {
  alignas(czcs::Calibrator) unsigned char storage[sizeof(czcs::Calibrator)];
  int ifst;
  // The coefficients of the last call's line (see czcscal_), and what
  // they were made from.
  czcs::detail::LineCoefficients line;
  bool line_valid;
  std::int32_t line_gain;
  std::uint32_t line_slp5, line_ofs5;
};
constinit ProcessCalibration process_calibration{};

czcs::Calibrator& process_calibrator() noexcept {
  return *std::launder(reinterpret_cast<czcs::Calibrator*>(process_calibration.storage));
}

}  // namespace

extern "C" {

void gain_(const float* slp1, const float* slptab, int32_t* igain) noexcept {
  if (auto k = czcs::identify_gain(*slp1, {slptab[0], slptab[4], slptab[8], slptab[12]})) {
    *igain = *k;
  }
}

}  // extern "C"

namespace {

// The first call, a change of line or of gain: calibrate through the
// calibrator and keep the line's coefficients for the calls to come.
[[gnu::noinline]] void czcscal_line(int32_t* iorb, const float* slp, const float* ofs,
                                    const int16_t* icnt, int32_t* igain, float* rad) noexcept {
  ProcessCalibration& p = process_calibration;
  if (p.ifst == 0) {
    // A new calibrator remembers no band-1 slope, so the calibration
    // below identifies the gain, as the first call must.
    const int32_t orbit = *iorb;
    czcs::Calibrator* c =
        ::new (p.storage) czcs::Calibrator(czcs::Calibrator::unchecked(orbit));
    // Orbit numbers in no decay interval below the first break point are
    // not written back; larger ones are written back clamped.
    if (orbit >= czcs::Calibrator::first_orbit) *iorb = c->orbit();
    p.ifst = 1;
  }
  czcs::Calibrator& c = process_calibrator();
  c.calibrate_unchecked(slp, ofs, icnt, *igain, rad);
  // The gain the call used is the one igain now holds.
  p.line = czcs::detail::line_coefficients(c.decay_factors(), *igain, slp[4], ofs[4]);
  p.line_gain = *igain;
  p.line_slp5 = std::bit_cast<std::uint32_t>(slp[4]);
  p.line_ofs5 = std::bit_cast<std::uint32_t>(ofs[4]);
  p.line_valid = true;
}

}  // namespace

extern "C" {

// Old programs call once per pixel, and along a line the gain, band 5's
// slope and offset and the band-1 slope stay the same: the coefficients of
// the line, rad = mul * count + add, are then those of the last call and
// are reused.  The band-1 slope equal to the remembered one means no
// identification, so the gain used is the caller's igain; reused
// coefficients are the very floats the calibrator would form, so the bits
// are those of calibrating afresh.
void czcscal_(int32_t* iorb, const float* slp, const float* ofs, const int16_t* icnt,
              int32_t* igain, float* rad) noexcept {
  const ProcessCalibration& p = process_calibration;
  if (p.line_valid && slp[0] == process_calibrator().band1_slope() && *igain == p.line_gain &&
      std::bit_cast<std::uint32_t>(slp[4]) == p.line_slp5 &&
      std::bit_cast<std::uint32_t>(ofs[4]) == p.line_ofs5) [[likely]] {
    // rad is the caller's and never the coefficients: say so, so that the
    // five products need no overlap check.
    float* __restrict out = rad;
    for (int b = 0; b < 5; ++b) out[b] = p.line.mul[b] * static_cast<float>(icnt[b]) + p.line.add[b];
    return;
  }
  czcscal_line(iorb, slp, ofs, icnt, igain, rad);
}

void czsuba_(const double* radeg, const double* radrat, const float* tilt, const double* xnu,
             const float* pitch, const float* roll, const float* yaw, double* rpsi, double* rths,
             double* rth) noexcept {
  const czcs::LineOfSight l = czcs::line_of_sight(
      *radeg, *radrat, *tilt, *xnu, czcs::Attitude{.roll = *roll, .pitch = *pitch, .yaw = *yaw});
  *rpsi = l.rpsi;
  *rths = l.rths;
  *rth = l.rth;
}

void subsat_(const double* /*pi*/, const double* radeg, const float* xlat, const float* /*xlon*/,
             const double* xinclp, const double* radrat, const float* tilt, const double* xnu,
             const float* pitch, const float* roll, const float* yaw, double* ylats,
             double* /*xlons*/) noexcept {
  *ylats = czcs::subsatellite_latitude(*radeg, *xlat, *xinclp, *radrat, *tilt, *xnu,
                                       czcs::Attitude{.roll = *roll, .pitch = *pitch, .yaw = *yaw});
}

void satang_(const double* pi, const double* radeg, const float* tilt, const float* roll,
             const float* pitch, const float* yaw, const float* /*xlon*/, const float* xlat,
             float* senz, float* sena) noexcept {
  // The table of the last line's lines of sight of this thread.
  czcs::detail::thread_geometry().angles(
      *pi, *radeg, *tilt, czcs::Attitude{.roll = *roll, .pitch = *pitch, .yaw = *yaw},
      std::span<const float, czcs::pixels_per_line>(xlat, czcs::pixels_per_line),
      std::span<float, czcs::pixels_per_line>(senz, czcs::pixels_per_line),
      std::span<float, czcs::pixels_per_line>(sena, czcs::pixels_per_line));
}

}  // extern "C"
