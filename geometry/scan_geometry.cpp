// SPDX-License-Identifier: BSD-3-Clause
// ScanGeometry::angles -- scan_line_angles with the lines of sight reused.
//
// Given, returned and arithmetic contract: those of scan_line_angles
// (geometry/scan_line_angles.cpp), whose bits these are.
//
// Notes:
//   1. The line of sight of every pixel, its zenith angle and the sine
//      and cosine of its earth-central angle depend on radeg, tilt and
//      attitude alone (the radius ratio and scan angles are fixed).  They
//      are kept for the last line and reused while those five inputs are
//      the same bit for bit; any other bit pattern, a not-a-number
//      included, recomputes them.  A reused value is the very double that
//      recomputing would give, so results are identical.
//   2. Per line there remain the sub-satellite latitude and, per pixel,
//      the sine and cosine of the latitude and one arc cosine.
//   3. Nothing is allocated: the table is a member.
#include "common/exact_arithmetic.hpp"

#include <algorithm>
#include <bit>

#include "geometry/angle_runs.hpp"
#include "geometry/kernels.hpp"
#include "geometry/scan_line.hpp"
#include "geometry/thread_geometry.hpp"

CZCS_BEGIN_NAMESPACE

struct ScanGeometryAccess {
  static void rebuild(ScanGeometry& g, double radeg, float tilt, Attitude att) noexcept;

  // Callers embed ScanGeometry, so its size is part of the C++ ABI: the
  // table takes the bytes of 1.1.0's array of one structure per pixel.
  struct Pixel110 {
    double rpsi, rth, sin_rth, cos_rth;
    float senz;
  };
  static_assert(sizeof(ScanGeometry::Table) == pixels_per_line * sizeof(Pixel110));
  static_assert(alignof(ScanGeometry::Table) == alignof(Pixel110));
};

void ScanGeometryAccess::rebuild(ScanGeometry& g, double radeg, float tilt, Attitude att) noexcept {
  const detail::LosSetup setup = detail::los_setup(radeg, tilt, att);
  const LineOfSight ref = detail::reference_line_of_sight(setup);
  g.ref_rpsi_ = ref.rpsi;
  g.ref_rth_ = ref.rth;
  for (std::size_t i = 0; i < pixels_per_line; i += detail::lanes)
    detail::pixel_block(setup, radeg, i, detail::slots_of(g.table_, i));
}

void ScanGeometry::angles(double pi, double radeg, float tilt, Attitude att,
                          std::span<const float, pixels_per_line> xlat,
                          std::span<float, pixels_per_line> senz,
                          std::span<float, pixels_per_line> sena) noexcept {
  const Key key{std::bit_cast<std::uint64_t>(radeg), std::bit_cast<std::uint32_t>(tilt),
                std::bit_cast<std::uint32_t>(att.roll), std::bit_cast<std::uint32_t>(att.pitch),
                std::bit_cast<std::uint32_t>(att.yaw)};
  if (valid_ && key == key_) {
    ++reused_;
  } else {
    ScanGeometryAccess::rebuild(*this, radeg, tilt, att);
    key_ = key;
    valid_ = true;
    ++recomputed_;
  }
  const LineOfSight ref{ref_rpsi_, 0.0, ref_rth_};
  const detail::LineFrame frame =
      detail::scan_line_frame(pi, radeg, tilt, xlat[reference_pixel - 1], ref);
  const detail::AngleRun angle_run = detail::angle_run_for_this_cpu();
  for (std::size_t i = 0; i < pixels_per_line; i += detail::azimuth_chunk) {
    const std::size_t n = std::min(detail::azimuth_chunk, pixels_per_line - i);
    angle_run(frame, detail::run_of(table_, i), &xlat[i], &senz[i], &sena[i], n);
  }
}

CZCS_END_NAMESPACE

namespace czcs::detail {

// constexpr-constructed and trivially destructible: no guard, no
// destructor registration, zero-initialised thread-local storage.
ScanGeometry& thread_geometry() noexcept {
  constinit thread_local ScanGeometry geometry;
  return geometry;
}

}  // namespace czcs::detail
