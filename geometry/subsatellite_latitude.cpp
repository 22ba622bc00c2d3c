// SPDX-License-Identifier: BSD-3-Clause
// subsatellite_latitude -- latitude of the point below the spacecraft.
//
// Given:
//   radeg    degrees per radian
//   xlat     latitude of the pixel, degrees (float)
//   xinclp   angle between the orbit plane and the polar axis, degrees
//   radrat   orbit radius / Earth radius
//   tilt     tilt of the scan plane, degrees (float); chooses the root
//   xnu      scan angle of the pixel, degrees
//   att      attitude, degrees
// Returned:
//   the sub-satellite latitude, degrees
//
// Arithmetic contract:
//   double precision; xlat widened before division by radeg; tilt
//   compared with zero as a float.  Threshold 1.000000013351432e-10 (1e-10
//   as a float, widened: 0x3ddb7cdfe0000000).  libm: those of
//   line_of_sight, then sincos (or sin and cos), sin, sqrt, asin.
//
//   (rpsi, rth) = line_of_sight(...),  i = xinclp/radeg,  phi = xlat/radeg
//   E = sin phi - (sin rpsi sin rth) sin i
//   M = cos rpsi sin rth
//   L = E cos rth
//   Q = cos rth cos rth + M M
//   D = L L - (E E - ((cos i cos i) M) M) Q
//   xp = D > threshold ? sqrt D : 0
//   x  = tilt < 0 ? (xp + L)/Q : (L - xp)/Q
//   ylats = asin(x) radeg
//
// Notes:
//   1. The relation solved is the cosine rule in the triangle pole,
//      sub-satellite point, pixel: sin phi = x cos rth + sin rth
//      (cos rpsi sqrt(cos^2 i - x^2) + sin rpsi sin i), squared into
//      Q x^2 - 2 L x + (E^2 - cos^2 i M^2) = 0.
//   2. A tilt of zero or more (either zero) takes the smaller root, a
//      negative tilt the larger.  A discriminant not above the threshold,
//      negative ones included, gives the double root L/Q.
//
// Special cases:
//   |x| > 1                 -> NaN
//   rth NaN                 -> NaN
#include "common/exact_arithmetic.hpp"

#include "geometry/kernels.hpp"

CZCS_BEGIN_NAMESPACE

double subsatellite_latitude(double radeg, float xlat, double xinclp, double radrat, float tilt,
                             double xnu, Attitude att) noexcept {
  const LineOfSight los = line_of_sight(radeg, radrat, tilt, xnu, att);
  double si, ci;
  detail::sin_cos(xinclp / radeg, si, ci);
  return detail::solve_subsat(radeg, xlat, si, ci, tilt, los.rpsi, los.rth);
}

CZCS_END_NAMESPACE
