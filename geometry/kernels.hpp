// SPDX-License-Identifier: BSD-3-Clause
// Inline kernels of the viewing geometry (internal).
//
// Each kernel is the arithmetic of one routine, split where a part depends
// only on the line (tilt, attitude, radeg, sub-satellite latitude) so that
// a scan line can compute that part once.  Splitting changes no bits: the
// same operations run on the same operands.
#ifndef CZCS_GEOMETRY_KERNELS_HPP
#define CZCS_GEOMETRY_KERNELS_HPP

#include <cmath>
#include <cstddef>
#include <cstdint>

#include "czcs/geometry.hpp"

namespace czcs::detail {

// Constants: single-precision values widened, with their exact bits.
inline constexpr double half_pi_f = 1.5707963705062866;           // 0x3ff921fb60000000
inline constexpr double three_half_pi_f = 4.71238911151886;       // 0x4012d97c88000000 = 1.5 * pi_f
inline constexpr double pi_f = 3.1415927410125732;                // 0x400921fb60000000
inline constexpr double sqrt_half_f = 0.7071067690849304;         // 0x3fe6a09e60000000
inline constexpr double root_threshold = 1.000000013351432e-10;   // 0x3ddb7cdfe0000000
inline constexpr double nadir_threshold = 9.999999747378752e-05;  // 0x3f1a36e2e0000000
inline constexpr double pi_d = 3.141592653589793;                 // 0x400921fb54442d18

// The scan angle of pixel ip (1..1968), degrees: the single-precision
// product of ip and the step 0.04f, less the offset 39.36f, widened.
inline double pixel_scan_angle(std::int32_t ip) noexcept {
  const float step = 0.04f;     // 0x3d23d70a
  const float offset = 39.36f;  // 0x421d70a4
  return static_cast<double>(static_cast<float>(ip) * step - offset);
}

// Sine and cosine of one argument.  glibc's sincos runs the same code as
// its sin and cos and returns the same bits (checked by the test suite);
// elsewhere the two calls are made.
inline void sin_cos(double x, double& s, double& c) noexcept {
#if defined(__GLIBC__) && defined(_GNU_SOURCE)
  ::sincos(x, &s, &c);
#else
  s = std::sin(x);
  c = std::cos(x);
#endif
}

// The platform's double-precision libm, as the kernels call it.  The
// kernels take the library as a parameter so that the benchmarks can run
// the very same code with a recording library, to learn which calls on
// which arguments a line needs (the floor of its cost).
struct Libm {
  static double sin(double x) noexcept { return std::sin(x); }
  static void sincos(double x, double& s, double& c) noexcept { sin_cos(x, s, c); }
  static double asin(double x) noexcept { return std::asin(x); }
  static double acos(double x) noexcept { return std::acos(x); }
  static double atan(double x) noexcept { return std::atan(x); }
  static double atan2(double y, double x) noexcept { return std::atan2(y, x); }
  static double sqrt(double x) noexcept { return std::sqrt(x); }
};

// What the line of sight needs of tilt, attitude and radeg.
struct LosSetup {
  double radeg;
  bool tilted;     // tilt != 0 (a NaN tilt is tilted)
  bool negative;   // tilt < 0
  bool corrected;  // tilted and an attitude angle non-zero or NaN
  double sh, ch;   // sin h, cos h of the half tilt h
  double P, R, Y;  // pitch, roll, yaw in radians
};

template <class Lib = Libm>
inline LosSetup los_setup(double radeg, float tilt, Attitude att) noexcept {
  LosSetup s{};
  s.radeg = radeg;
  s.tilted = !(tilt == 0.0f);
  s.negative = tilt < 0.0f;
  if (!s.tilted) return s;
  const float half = tilt * 0.5f;  // single-precision halving
  const double h = static_cast<double>(half) / radeg;
  Lib::sincos(h, s.sh, s.ch);
  s.corrected = !(att.pitch == 0.0f && att.roll == 0.0f && att.yaw == 0.0f);
  if (s.corrected) {
    s.P = static_cast<double>(att.pitch) / radeg;
    s.R = static_cast<double>(att.roll) / radeg;
    s.Y = static_cast<double>(att.yaw) / radeg;
  }
  return s;
}

struct LookDirection {
  double rpsi;
  double rths;
};

// The look direction of W scan angles xnu (degrees) on a tilted scan plane
// before any attitude rotation: azimuth ps0 and nadir angle th0.  Computed
// step by step across the W lanes: each lane's arithmetic is that of one
// scan angle alone, but the W chains of dependent libm calls are
// interleaved, so that the processor can overlap one lane's call with the
// next's.  These depend on radeg and the tilt only.
template <int W, class Lib = Libm>
inline void mirror_angles(const LosSetup& s, const double (&xnu)[W], double (&ps0)[W],
                          double (&th0)[W]) noexcept {
  double sn[W], cn[W], A[W], B[W], sA[W], cA[W], sB[W], cB[W];
  for (int k = 0; k < W; ++k) Lib::sincos(xnu[k] / s.radeg, sn[k], cn[k]);
  for (int k = 0; k < W; ++k) A[k] = 2.0 * Lib::acos((cn[k] * s.sh + s.ch) * sqrt_half_f);
  for (int k = 0; k < W; ++k) B[k] = Lib::atan(sn[k] / (s.sh - cn[k] * s.ch)) + pi_f;
  for (int k = 0; k < W; ++k) Lib::sincos(B[k], sB[k], cB[k]);
  for (int k = 0; k < W; ++k) Lib::sincos(A[k], sA[k], cA[k]);
  for (int k = 0; k < W; ++k) th0[k] = Lib::acos(-(cB[k] * sA[k]));
  for (int k = 0; k < W; ++k) {
    ps0[k] = Lib::atan(sB[k] * (sA[k] / cA[k]));
    if (s.negative) ps0[k] = ps0[k] + pi_f;
  }
}

// The unrotated look direction as a vector, u = cos ps0 sin th0,
// v = sin ps0 sin th0, w = cos th0: the last part of the line of sight
// that the attitude does not touch.
template <int W, class Lib = Libm>
inline void mirror_vectors(const double (&ps0)[W], const double (&th0)[W], double* u, double* v,
                           double* w) noexcept {
  double sth[W], cth[W], sps[W], cps[W];
  for (int k = 0; k < W; ++k) Lib::sincos(th0[k], sth[k], cth[k]);
  for (int k = 0; k < W; ++k) Lib::sincos(ps0[k], sps[k], cps[k]);
  for (int k = 0; k < W; ++k) {
    u[k] = cps[k] * sth[k];
    v[k] = sps[k] * sth[k];
    w[k] = cth[k];
  }
}

// The look direction after the first-order attitude rotation of the
// vectors (u, v, w); the corrected vector is not normalised.
template <int W, class Lib = Libm>
inline void rotated_directions(const LosSetup& s, const double* u, const double* v, const double* w,
                               LookDirection (&d)[W]) noexcept {
  const double P = s.P, R = s.R, Y = s.Y;
  double up[W], vp[W], wp[W];
  for (int k = 0; k < W; ++k) {
    up[k] = (((Y * R) * P + 1.0) * u[k] + (R * P - Y) * v[k]) + P * w[k];
    vp[k] = (Y * u[k] + v[k]) - R * w[k];
    wp[k] = ((R - Y * P) * v[k] + (Y * R - P) * u[k]) + w[k];
  }
  for (int k = 0; k < W; ++k) d[k].rpsi = Lib::atan2(vp[k], up[k]);
  for (int k = 0; k < W; ++k) d[k].rths = Lib::acos(wp[k]);
}

// Look azimuth and nadir angle of W scan angles xnu (degrees).  When mirror
// is given and the line is corrected for attitude, the unrotated vectors
// are stored there (W each of u, v, w), for lines that differ in attitude
// alone.
template <int W, class Lib = Libm>
inline void look_directions(const LosSetup& s, const double (&xnu)[W], LookDirection (&d)[W],
                            double* mu = nullptr, double* mv = nullptr,
                            double* mw = nullptr) noexcept {
  if (!s.tilted) {
    for (int k = 0; k < W; ++k)
      d[k] = {xnu[k] >= 0.0 ? half_pi_f : three_half_pi_f, std::fabs(xnu[k] / s.radeg)};
    return;
  }
  double ps0[W], th0[W];
  mirror_angles<W, Lib>(s, xnu, ps0, th0);
  if (!s.corrected) {
    for (int k = 0; k < W; ++k) d[k] = {ps0[k], th0[k]};
    return;
  }
  double u[W], v[W], w[W];
  if (mu == nullptr) {
    mu = u;
    mv = v;
    mw = w;
  }
  mirror_vectors<W, Lib>(ps0, th0, mu, mv, mw);
  rotated_directions<W, Lib>(s, mu, mv, mw, d);
}

template <class Lib = Libm>
inline LookDirection look_direction(const LosSetup& s, double xnu) noexcept {
  const double x[1] = {xnu};
  LookDirection d[1];
  look_directions<1, Lib>(s, x, d);
  return d[0];
}

// The line of sight, with the arc sine of the earth-central angle kept:
// z = asin(sin(rths) * radrat) is also the zenith angle at the pixel.
struct LosWithZenith {
  LineOfSight los;
  double z;
};

// The line of sight from the look direction: z = asin(sin(rths) radrat),
// rth = z - rths.
template <int W, class Lib = Libm>
inline void lines_of_sight_from(const LookDirection (&d)[W], double radrat,
                                LosWithZenith (&out)[W]) noexcept {
  double sr[W];
  for (int k = 0; k < W; ++k) sr[k] = Lib::sin(d[k].rths);
  for (int k = 0; k < W; ++k) {
    const double z = Lib::asin(sr[k] * radrat);
    out[k] = {{d[k].rpsi, d[k].rths, z - d[k].rths}, z};
  }
}

template <int W, class Lib = Libm>
inline void lines_of_sight_z(const LosSetup& s, double radrat, const double (&xnu)[W],
                             LosWithZenith (&out)[W]) noexcept {
  LookDirection d[W];
  look_directions<W, Lib>(s, xnu, d);
  lines_of_sight_from<W, Lib>(d, radrat, out);
}

template <class Lib = Libm>
inline LosWithZenith line_of_sight_z(const LosSetup& s, double radrat, double xnu) noexcept {
  const double x[1] = {xnu};
  LosWithZenith out[1];
  lines_of_sight_z<1, Lib>(s, radrat, x, out);
  return out[0];
}

// Zenith angle of a pixel, degrees, from its line of sight computed with
// radrat == radius_ratio.  rths is never negative, so sin|rths| is
// sin rths and the arc sine is the one already taken; only a NaN rths
// (whose sign fabs would clear) goes the long way.
template <class Lib = Libm>
inline float zenith_degrees(const LosWithZenith& l, double radeg) noexcept {
  if (std::isnan(l.los.rths)) {
    return static_cast<float>(Lib::asin(Lib::sin(std::fabs(l.los.rths)) * radius_ratio) * radeg);
  }
  return static_cast<float>(l.z * radeg);
}

// The root of Q x^2 - 2 L x + c = 0 (discriminant D) that the tilt
// chooses: the smaller for a tilt of zero or more, the larger for a
// negative tilt.  A D not above the threshold (a NaN one included) is a
// double root.
template <class Lib = Libm>
inline double subsat_root(double L, double Q, double D, float tilt) noexcept {
  const double xp = D > root_threshold ? Lib::sqrt(D) : 0.0;
  return tilt < 0.0f ? (xp + L) / Q : (L - xp) / Q;
}

// The sub-satellite latitude, degrees, from the line of sight (rpsi, rth)
// of a pixel of latitude xlat.  si = sin i of the orbit-plane angle i.
template <class Lib = Libm>
inline double solve_subsat(double radeg, float xlat, double si, double ci, float tilt, double rpsi,
                           double rth) noexcept {
  const double phi = static_cast<double>(xlat) / radeg;
  const double sphi = Lib::sin(phi);
  double srth, crth, spsi, cpsi;
  Lib::sincos(rth, srth, crth);
  Lib::sincos(rpsi, spsi, cpsi);
  const double E = sphi - (spsi * srth) * si;
  const double M = cpsi * srth;
  const double L = E * crth;
  const double Q = crth * crth + M * M;
  const double D = L * L - (E * E - ((ci * ci) * M) * M) * Q;
  const double rlats = Lib::asin(subsat_root<Lib>(L, Q, D, tilt));
  return rlats * radeg;
}

// What the azimuth needs of the line: pi, radeg, the track angle delta
// and the sine of the sub-satellite latitude.
struct LineFrame {
  double pi;
  double radeg;
  double delta;
  double sin_rlats;
};

template <class Lib = Libm>
inline LineFrame line_frame(double pi, double radeg, double sin_rinclp, double ylats) noexcept {
  const double rlats = ylats / radeg;
  double sl, cl;
  Lib::sincos(rlats, sl, cl);
  const double q = sin_rinclp / cl;
  // min(1, q); a NaN quotient stays NaN.
  const double delta = Lib::asin(q > 1.0 ? 1.0 : q);
  return {pi, radeg, delta, sl};
}

}  // namespace czcs::detail

#endif
