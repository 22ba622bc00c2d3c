// SPDX-License-Identifier: BSD-3-Clause
// line_of_sight -- the radiometer's line of sight for one scan angle.
//
// Given:
//   radeg    degrees per radian
//   radrat   orbit radius / Earth radius
//   tilt     tilt of the scan plane, degrees (float)
//   xnu      scan angle, degrees
//   att      roll, pitch, yaw, degrees (floats)
// Returned:
//   rpsi     look azimuth from the track axis toward the scan axis, rad
//   rths     nadir angle at the spacecraft, rad
//   rth      earth-central angle to the viewed point, rad
//
// Arithmetic contract:
//   double precision, except: h = float(tilt * 0.5f) is a single-precision
//   multiply, widened; the attitude angles are widened before division by
//   radeg; tilt and attitude are compared with zero as floats, xnu as a
//   double.  Widened float constants: pi/2 (0x3ff921fb60000000), pi
//   (0x400921fb60000000), sqrt(1/2) (0x3fe6a09e60000000); 3pi/2 is
//   1.5 * float pi (0x4012d97c88000000).  libm: sincos (or sin and cos),
//   acos, atan, atan2, sin, asin.
//
//   untilted (tilt == +-0):
//     rpsi = xnu >= 0 ? pi/2_f : 3pi/2_f,  rths = |xnu / radeg|
//   tilted:
//     nu = xnu/radeg,  h = float(tilt*0.5)/radeg
//     A  = 2 acos((cos nu sin h + cos h) * sqrt(1/2)_f)
//     B  = atan(sin nu / (sin h - cos nu cos h)) + pi_f
//     th0 = acos(-(cos B sin A)),  ps0 = atan(sin B (sin A / cos A))
//     ps0 += pi_f if tilt < 0
//     attitude all zero: rpsi = ps0, rths = th0
//     otherwise (u,v,w) = (cos ps0 sin th0, sin ps0 sin th0, cos th0),
//       u' = (((Y R) P + 1) u + (R P - Y) v) + P w
//       v' = (Y u + v) - R w
//       w' = ((R - Y P) v + (Y R - P) u) + w
//       rths = acos(w'), rpsi = atan2(v', u')
//   rth = asin(sin(rths) radrat) - rths
//
// Notes:
//   1. The attitude is read only on the tilted path.  -0 counts as zero.
//   2. The corrected vector is not normalised, so w' > 1 can happen near
//      nadir with a small tilt and a comparable attitude angle.
//
// Special cases:
//   tilt NaN                      -> all three NaN
//   xnu NaN, untilted             -> rpsi = 3pi/2_f, rths, rth NaN
//   xnu NaN, tilted               -> all three NaN
//   attitude NaN, tilted          -> all three NaN
//   sin(rths) radrat > 1          -> rth NaN (the Earth is missed)
//   w' > 1                        -> rths, rth NaN; rpsi a number
#include "common/exact_arithmetic.hpp"

#include "geometry/kernels.hpp"

CZCS_BEGIN_NAMESPACE

LineOfSight line_of_sight(double radeg, double radrat, float tilt, double xnu,
                          Attitude att) noexcept {
  return detail::line_of_sight_z(detail::los_setup(radeg, tilt, att), radrat, xnu).los;
}

CZCS_END_NAMESPACE
