// SPDX-License-Identifier: BSD-3-Clause
// scan_line_angles -- satellite zenith and azimuth of the pixels of a line.
//
// Given:
//   pi       pi, as the caller has it (wraps rpsip; near-nadir rule)
//   radeg    degrees per radian
//   tilt     tilt of the scan plane, degrees (float)
//   att      attitude, degrees (floats)
//   xlat     1968 pixel latitudes, degrees (floats)
// Returned:
//   senz     1968 zenith angles, degrees (floats)
//   sena     1968 azimuths, degrees (floats)
//
// Arithmetic contract:
//   double precision except the scan angle, float(ip) * 0.04f - 39.36f in
//   single precision, widened.  Latitudes widened on entry, results
//   rounded to float on store.  Constants: orbit-plane angle 9.28 as a
//   float widened (0x40228f5c20000000); radius ratio 1.149733458764503
//   (0x3ff2654ee9482b07); reference scan angle -0.3999999910593033
//   (0xbfd9999990000000); near-nadir threshold 1e-4 as a float widened
//   (0x3f1a36e2e0000000); clamp angle pi (0x400921fb54442d18).  libm:
//   those of line_of_sight and subsatellite_latitude, and sincos (or sin
//   and cos), asin, acos.
//
//   per line:
//     ylats = subsatellite_latitude(pixel 974 at the reference angle)
//     rinclp = xinclp/radeg,  rlats = ylats/radeg
//     delta = asin(min(1, sin rinclp / cos rlats))
//   per pixel ip = 1..1968:
//     (rpsi, rths, rth) = line_of_sight(scan_angle(ip))
//     rpsip = delta > rpsi ? (pi + pi) + (rpsi - delta) : rpsi - delta
//     |rth| > 1e-4_f:
//       phi = xlat/radeg
//       cosca = (sin rlats - cos rth sin phi) / (sin rth cos phi)
//       alpha = cosca > 1 ? 0 : cosca < -1 ? pi : acos(cosca)
//       sca = rpsip radeg <= 180 ? 360 - alpha radeg : alpha radeg
//     otherwise: sca = rpsi < pi ? 180 : rpsi >= pi ? 0 : NaN
//     sena = float(sca)
//     senz = float(asin(sin|rths| 1.149733458764503) radeg)
//
// Notes:
//   1. The zenith's arc sine is the one inside rth (same argument), so
//      it is taken once.
//   2. delta, sin rlats and the half-tilt terms are fixed along the line
//      and computed once; the bits are those of computing them per pixel.
//
// Special cases:
//   rth NaN (Earth missed)          -> near-nadir rule, senz NaN
//   near nadir, rpsi or pi NaN      -> sena NaN
//   ylats NaN                       -> sena NaN off nadir; senz unaffected
//   cosca beyond +-1                -> alpha clamped to 0 or pi, never NaN
#include "common/exact_arithmetic.hpp"

#include <algorithm>

#include "geometry/angle_runs.hpp"
#include "geometry/kernels.hpp"
#include "geometry/scan_line.hpp"

CZCS_BEGIN_NAMESPACE

double scan_angle(std::int32_t ip) noexcept { return detail::pixel_scan_angle(ip); }

void scan_line_angles(double pi, double radeg, float tilt, Attitude att,
                      std::span<const float, pixels_per_line> xlat,
                      std::span<float, pixels_per_line> senz,
                      std::span<float, pixels_per_line> sena) noexcept {
  const detail::LosSetup setup = detail::los_setup(radeg, tilt, att);
  const LineOfSight ref = detail::reference_line_of_sight(setup);
  const detail::LineFrame frame =
      detail::scan_line_frame(pi, radeg, tilt, xlat[reference_pixel - 1], ref);
  const detail::AngleRun angle_run = detail::angle_run_for_this_cpu();
  for (std::size_t i = 0; i < pixels_per_line; i += detail::azimuth_chunk) {
    const std::size_t n = std::min(detail::azimuth_chunk, pixels_per_line - i);
    detail::PixelChunk chunk;
    for (std::size_t k = 0; k < n; k += detail::lanes)
      detail::pixel_block(setup, radeg, i + k, detail::slots_of(chunk, k));
    angle_run(frame, detail::run_of(chunk, 0), &xlat[i], &senz[i], &sena[i], n);
  }
}

CZCS_END_NAMESPACE
