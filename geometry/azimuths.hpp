// SPDX-License-Identifier: BSD-3-Clause
// The satellite azimuths of a run of pixels from their kept lines of sight
// (internal).
//
// Given:
//   f        the line's frame: pi, radeg, track angle delta, sin rlats
//   p        the run's lines of sight, one array per quantity
//   xlat     the run's latitudes, degrees (floats)
//   n        pixels in the run, at most azimuth_chunk
// Returned:
//   sena     the run's azimuths, degrees, as stored (floats)
//
// Arithmetic contract: that of scan_line_angles per pixel,
//   phi   = xlat / radeg
//   cosca = (sin rlats - cos rth sin phi) / (sin rth cos phi)
//   alpha = cosca > 1 ? 0 : cosca < -1 ? pi : acos(cosca)
//   rpsip = delta > rpsi ? (pi + pi) + (rpsi - delta) : rpsi - delta
//   sena  = |rth| > 1e-4_f ? (rpsip radeg <= 180 ? 360 - alpha radeg
//                                                 : alpha radeg)
//                          : (rpsi < pi ? 180 : rpsi >= pi ? 0 : NaN)
// every operation an IEEE double operation rounded on its own, the result
// rounded to float.
//
// Notes:
//   1. The work goes in phases over the run: the divisions by radeg, the
//      sines and cosines of the latitudes, the cosine rule, the arc
//      cosines, the choice of side.  Calls of one kind follow each other,
//      so the processor overlaps them; the loops without calls run on
//      vectors (a lane of a vector division or comparison is the scalar
//      IEEE operation, so the bits are those of one pixel at a time).
//   2. The choice of side is written with GCC's vector extensions (GCC and
//      Clang): plain branches on doubles do not become vector selects
//      while floating-point exceptions are treated as traps.  Every value
//      is computed in every lane and the comparisons pick among them.
//   3. sin and cos of the latitude are taken for every pixel; the arc
//      cosine only where the cosine rule applies and cosca is within
//      [-1, 1] (or not a number).
#ifndef CZCS_GEOMETRY_AZIMUTHS_HPP
#define CZCS_GEOMETRY_AZIMUTHS_HPP

#include <cstddef>
#include <limits>

#include "geometry/kernels.hpp"

namespace czcs::detail {

// Lines of sight of a run of pixels, one array per quantity: the table
// ScanGeometry keeps, or a chunk of a line being recomputed.
template <class D, class F>
struct PixelArrays {
  D* rpsi;     // look azimuth, radians
  D* rth;      // earth-central angle, radians
  D* sin_rth;  // sin rth off nadir, 0 within the near-nadir threshold
  D* cos_rth;  // cos rth off nadir, 0 within the near-nadir threshold
  F* senz;     // zenith angle as stored, degrees
};
using PixelRun = PixelArrays<const double, const float>;
using PixelSlots = PixelArrays<double, float>;

// The arrays of a table t (any type with members rpsi, rth, sin_rth,
// cos_rth and senz) from pixel i on.
template <class T>
inline PixelSlots slots_of(T& t, std::size_t i) noexcept {
  return {t.rpsi + i, t.rth + i, t.sin_rth + i, t.cos_rth + i, t.senz + i};
}
template <class T>
inline PixelRun run_of(const T& t, std::size_t i) noexcept {
  return {t.rpsi + i, t.rth + i, t.sin_rth + i, t.cos_rth + i, t.senz + i};
}

// Pixels a run of the azimuth kernel takes at most.
inline constexpr std::size_t azimuth_chunk = 240;

using Double2 = double __attribute__((vector_size(16)));
using Float2 = float __attribute__((vector_size(8)));

// Two doubles from a[k] and a[k + 1], or a[k] twice at the end of an odd run.
inline Double2 load_pair(const double* a, std::size_t k, std::size_t n) noexcept {
  return Double2{a[k], a[k + 1 < n ? k + 1 : k]};
}

// The azimuth, degrees, of two pixels from their look azimuths, arc
// cosines and earth-central angles.
inline Double2 azimuth_pair(const LineFrame& f, Double2 rpsi, Double2 alpha, Double2 rth) noexcept {
  const double two_pi = f.pi + f.pi;
  const Double2 pi = {f.pi, f.pi}, delta = {f.delta, f.delta}, radeg = {f.radeg, f.radeg};
  const Double2 nan = {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::quiet_NaN()};
  const Double2 zero = {0.0, 0.0}, d180 = {180.0, 180.0}, d360 = {360.0, 360.0};
  const Double2 threshold = {nadir_threshold, nadir_threshold};
  const Double2 d = rpsi - delta;
  const Double2 rpsip = delta > rpsi ? Double2{two_pi, two_pi} + d : d;
  const Double2 a = alpha * radeg;
  const Double2 off_nadir = rpsip * radeg <= d180 ? d360 - a : a;
  const Double2 near_nadir = rpsi < pi ? d180 : (rpsi >= pi ? zero : nan);
  // |rth| > threshold, false for a NaN rth.
  return (rth > threshold) | (rth < -threshold) ? off_nadir : near_nadir;
}

template <class Lib = Libm>
inline void azimuths_degrees(const LineFrame& f, const PixelRun& p, const float* xlat, float* sena,
                             std::size_t n) noexcept {
  double phi[azimuth_chunk], sphi[azimuth_chunk], cphi[azimuth_chunk], cosca[azimuth_chunk],
      alpha[azimuth_chunk];
  // The arrays in locals, so that the compiler sees they stay put.
  const double *const rpsi = p.rpsi, *const rth = p.rth, *const srth = p.sin_rth,
                      *const crth = p.cos_rth;
  const double radeg = f.radeg, sin_rlats = f.sin_rlats;
  for (std::size_t k = 0; k < n; ++k) phi[k] = static_cast<double>(xlat[k]) / radeg;
  for (std::size_t k = 0; k < n; ++k) Lib::sincos(phi[k], sphi[k], cphi[k]);
  for (std::size_t k = 0; k < n; ++k) {
    const double c = (sin_rlats - crth[k] * sphi[k]) / (srth[k] * cphi[k]);
    const bool off_nadir = (rth[k] > nadir_threshold) | (rth[k] < -nadir_threshold);
    cosca[k] = c;
    // The clamped values, and -1 where the arc cosine is to be taken
    // (within [-1, 1], or not a number).  Near nadir alpha is not used.
    alpha[k] = !off_nadir ? 0.0 : c > 1.0 ? 0.0 : c < -1.0 ? pi_d : -1.0;
  }
  for (std::size_t k = 0; k < n; ++k)
    if (alpha[k] < 0.0) alpha[k] = Lib::acos(cosca[k]);
  for (std::size_t k = 0; k < n; k += 2) {
    const Double2 s = azimuth_pair(f, load_pair(rpsi, k, n), load_pair(alpha, k, n),
                                   load_pair(rth, k, n));
    const Float2 out = __builtin_convertvector(s, Float2);
    sena[k] = out[0];
    if (k + 1 < n) sena[k + 1] = out[1];
  }
}

// Satellite azimuth of one pixel, degrees, as stored.
template <class Lib = Libm>
inline float azimuth_degrees(const LineFrame& f, double rpsi, double rth, double srth, double crth,
                             float xlat) noexcept {
  const float senz = 0.0f;
  const PixelRun p{&rpsi, &rth, &srth, &crth, &senz};
  float a;
  azimuths_degrees<Lib>(f, p, &xlat, &a, 1);
  return a;
}

}  // namespace czcs::detail

#endif
