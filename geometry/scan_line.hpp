// SPDX-License-Identifier: BSD-3-Clause
// The scan-line angles in parts (internal): what depends on the line,
// what depends on tilt, attitude and radeg alone (the per-pixel lines of
// sight, which ScanGeometry keeps), and what each pixel's latitude adds.
#ifndef CZCS_GEOMETRY_SCAN_LINE_HPP
#define CZCS_GEOMETRY_SCAN_LINE_HPP

#include <cstddef>

#include "czcs/geometry.hpp"
#include "geometry/azimuths.hpp"
#include "geometry/kernels.hpp"

namespace czcs::detail {

// Pixels are computed sixteen at a time, their libm chains interleaved
// (see look_directions).
inline constexpr int lanes = 16;
static_assert(pixels_per_line % lanes == 0);
static_assert(azimuth_chunk % lanes == 0);

// The line of sight of the reference pixel at the reference scan angle.
template <class Lib = Libm>
inline LineOfSight reference_line_of_sight(const LosSetup& setup) noexcept {
  return line_of_sight_z<Lib>(setup, radius_ratio, reference_scan_angle).los;
}

// The unrotated look vectors of a run of pixels of a tilted line (see
// mirror_vectors): what a line whose attitude alone changed starts from.
struct MirrorSlots {
  double* u;
  double* v;
  double* w;
};

// What the table keeps of lines of sight l: the look azimuth, the
// earth-central angle, off nadir its sine and cosine, the zenith angle.
template <class Lib = Libm>
inline void store_lines_of_sight(const LosWithZenith (&l)[lanes], double radeg,
                                 const PixelSlots& p) noexcept {
  for (int k = 0; k < lanes; ++k) {
    p.rpsi[k] = l[k].los.rpsi;
    p.rth[k] = l[k].los.rth;
    p.sin_rth[k] = 0.0;
    p.cos_rth[k] = 0.0;
    if (std::fabs(l[k].los.rth) > nadir_threshold)
      Lib::sincos(l[k].los.rth, p.sin_rth[k], p.cos_rth[k]);
    p.senz[k] = zenith_degrees<Lib>(l[k], radeg);
  }
}

// The lines of sight of pixels first+1 .. first+lanes, with their zenith
// angles and, off nadir, the sine and cosine of their earth-central angles.
// On a tilted line corrected for attitude, m (when given) receives the
// unrotated look vectors.
template <class Lib = Libm>
inline void pixel_block(const LosSetup& setup, double radeg, std::size_t first,
                        const PixelSlots& p, const MirrorSlots* m = nullptr) noexcept {
  double xnu[lanes];
  for (int k = 0; k < lanes; ++k) xnu[k] = pixel_scan_angle(static_cast<std::int32_t>(first) + k + 1);
  LookDirection d[lanes];
  if (m != nullptr)
    look_directions<lanes, Lib>(setup, xnu, d, m->u, m->v, m->w);
  else
    look_directions<lanes, Lib>(setup, xnu, d);
  LosWithZenith l[lanes];
  lines_of_sight_from<lanes, Lib>(d, radius_ratio, l);
  store_lines_of_sight<Lib>(l, radeg, p);
}

// The same pixels of a tilted line corrected for attitude, from their kept
// unrotated look vectors (u, v, w): only the rotation and what follows it.
// The bits are those of pixel_block: the same operations on the same values.
template <class Lib = Libm>
inline void rotated_block(const LosSetup& setup, double radeg, const double* u, const double* v,
                          const double* w, const PixelSlots& p) noexcept {
  LookDirection d[lanes];
  rotated_directions<lanes, Lib>(setup, u, v, w, d);
  LosWithZenith l[lanes];
  lines_of_sight_from<lanes, Lib>(d, radius_ratio, l);
  store_lines_of_sight<Lib>(l, radeg, p);
}

// The azimuths and zeniths of n pixels (n <= azimuth_chunk) from their
// lines of sight p and latitudes xlat.
template <class Lib = Libm, int W = 2>
inline void angle_run(const LineFrame& f, const PixelRun& p, const float* xlat, float* senz,
                      float* sena, std::size_t n) noexcept {
  azimuths_degrees<Lib, W>(f, p, xlat, sena, n);
  for (std::size_t k = 0; k < n; ++k) senz[k] = p.senz[k];
}

// The lines of sight of one chunk of a line being recomputed.
using PixelChunk = PixelTable<azimuth_chunk>;

// The sub-satellite latitude of the line from its reference pixel, whose
// line of sight is ref, and the frame the azimuths are reckoned in.
template <class Lib = Libm>
inline LineFrame scan_line_frame(double pi, double radeg, float tilt, float xlat_ref,
                                 const LineOfSight& ref) noexcept {
  double si, ci;
  Lib::sincos(orbit_plane_angle / radeg, si, ci);
  const double ylats = solve_subsat<Lib>(radeg, xlat_ref, si, ci, tilt, ref.rpsi, ref.rth);
  return line_frame<Lib>(pi, radeg, si, ylats);
}

}  // namespace czcs::detail

#endif
