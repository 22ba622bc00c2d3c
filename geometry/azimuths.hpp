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
//      Clang) in W lanes: plain branches on doubles do not become vector
//      selects while floating-point exceptions are treated as traps.
//      Every value is computed in every lane and the comparisons pick
//      among them.
//   3. sin and cos of the latitude are taken for every pixel; the arc
//      cosine only where the cosine rule applies and cosca is within
//      [-1, 1] (or not a number).  Until it is taken, alpha holds markers
//      no arc cosine can give (negative): one for "take it here", one for
//      "near nadir", which the choice of side reads.
//   4. W is 2 for the baseline instruction set and 4 where the processor
//      has AVX2 (geometry/angle_runs.cpp); the bits do not depend on it.
//   5. The clamp pi is the double nearest pi (0x400921fb54442d18), not
//      the caller's pi.
#ifndef CZCS_GEOMETRY_AZIMUTHS_HPP
#define CZCS_GEOMETRY_AZIMUTHS_HPP

#include <cstddef>
#include <cstring>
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

// The lines of sight of N pixels, one array per quantity (a chunk of a
// line being recomputed; a whole line kept by the benchmarks).
template <std::size_t N>
struct PixelTable {
  double rpsi[N], rth[N], sin_rth[N], cos_rth[N];
  float senz[N];
};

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

// Vectors of W doubles and of W floats (GCC's vector extensions).
template <int W>
struct Lanes;
template <>
struct Lanes<2> {
  using Double = double __attribute__((vector_size(16)));
  using Float = float __attribute__((vector_size(8)));
};
template <>
struct Lanes<4> {
  using Double = double __attribute__((vector_size(32)));
  using Float = float __attribute__((vector_size(16)));
};

// v = x in every lane.
template <class V>
inline void splat(V& v, double x) noexcept {
  for (std::size_t j = 0; j < sizeof v / sizeof x; ++j) v[j] = x;
}

// v = a[k + j] in lane j, with a[n - 1] in the lanes beyond the run's end.
template <class V>
inline void load_lanes(V& v, const double* a, std::size_t k, std::size_t n) noexcept {
  for (std::size_t j = 0; j < sizeof v / sizeof(double); ++j) v[j] = a[k + j < n ? k + j : n - 1];
}

// Markers in alpha before the arc cosines are taken: the arc cosine is
// to be taken here; this pixel is near nadir.  An arc cosine or a clamped
// value is 0 to pi or not a number, never negative.
inline constexpr double acos_pending = -1.0;
inline constexpr double near_nadir_mark = -2.0;

template <class Lib = Libm, int W = 2>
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
    // |rth| > threshold, false for a NaN rth.
    const bool off_nadir = (rth[k] > nadir_threshold) | (rth[k] < -nadir_threshold);
    cosca[k] = c;
    alpha[k] = !off_nadir ? near_nadir_mark : c > 1.0 ? 0.0 : c < -1.0 ? pi_d : acos_pending;
  }
  for (std::size_t k = 0; k < n; ++k)
    if (alpha[k] == acos_pending) alpha[k] = Lib::acos(cosca[k]);

  // The side, W pixels at a time: every value in every lane, the
  // comparisons picking among them.
  using V = typename Lanes<W>::Double;
  using F = typename Lanes<W>::Float;
  V pi, two_pi, delta, rd, nan, zero, d180, d360;
  splat(pi, f.pi);
  splat(two_pi, f.pi + f.pi);
  splat(delta, f.delta);
  splat(rd, radeg);
  splat(nan, std::numeric_limits<double>::quiet_NaN());
  splat(zero, 0.0);
  splat(d180, 180.0);
  splat(d360, 360.0);
  const auto side = [&](const V& r, const V& a, F& out) {
    const V d = r - delta;
    const V rpsip = delta > r ? two_pi + d : d;
    const V ad = a * rd;
    const V off_nadir = rpsip * rd <= d180 ? d360 - ad : ad;
    const V near_nadir = r < pi ? d180 : (r >= pi ? zero : nan);
    out = __builtin_convertvector(a < zero ? near_nadir : off_nadir, F);
  };
  V r{}, a{};
  F out{};
  std::size_t k = 0;
  for (; k + W <= n; k += W) {
    std::memcpy(&r, rpsi + k, sizeof r);
    std::memcpy(&a, alpha + k, sizeof a);
    side(r, a, out);
    std::memcpy(sena + k, &out, sizeof out);
  }
  if (k < n) {  // the last few, the last pixel repeated in the spare lanes
    load_lanes(r, rpsi, k, n);
    load_lanes(a, alpha, k, n);
    side(r, a, out);
    for (std::size_t j = 0; k + j < n; ++j) sena[k + j] = out[j];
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
