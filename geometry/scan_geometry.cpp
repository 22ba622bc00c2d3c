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
//      are kept for the last line and reused while those inputs are the
//      same bit for bit, less what the line does not read:
//        - untilted (tilt == +-0): the look direction is pi/2_f or 3pi/2_f
//          and |xnu / radeg|; the attitude is never read, and the sign of
//          the zero tilt only in tilt < 0, false for both.  The key keeps
//          radeg alone.
//        - tilted with every attitude angle == +-0: the attitude is read
//          only in that comparison.  The key keeps radeg and tilt.
//      A reused value is the very double that recomputing would give.
//   2. A tilted line corrected for attitude also keeps each pixel's
//      unrotated look vector (u, v, w), which depends on radeg and tilt
//      alone.  A line whose attitude changed (corrected, radeg and tilt the
//      same) starts from those: the rotation, atan2, acos, then sin and
//      asin of the zenith and the sincos of the earth-central angle, as
//      recomputing does them on the same (u, v, w).  Lines of other
//      kinds between leave the vectors as they are.
//   3. Per line there remain the sub-satellite latitude (whose reference
//      line of sight is computed afresh on a line that is not reused)
//      and, per pixel, the sine and cosine of the latitude and one arc
//      cosine.
//   4. Nothing is allocated: the tables are members.
#include "common/exact_arithmetic.hpp"

#include <algorithm>
#include <bit>

#include "geometry/angle_runs.hpp"
#include "geometry/kernels.hpp"
#include "geometry/scan_line.hpp"
#include "geometry/thread_geometry.hpp"

CZCS_BEGIN_NAMESPACE

struct ScanGeometryAccess {
  // The key of a line: its inputs, less what its lines of sight ignore
  // (note 1), made zero.
  static ScanGeometry::Key key(double radeg, float tilt, Attitude att) noexcept {
    const bool tilted = !(tilt == 0.0f);
    const bool corrected = !(att.pitch == 0.0f && att.roll == 0.0f && att.yaw == 0.0f);
    ScanGeometry::Key k{std::bit_cast<std::uint64_t>(radeg), 0, 0, 0, 0};
    if (!tilted) return k;
    k.tilt = std::bit_cast<std::uint32_t>(tilt);
    if (!corrected) return k;
    k.roll = std::bit_cast<std::uint32_t>(att.roll);
    k.pitch = std::bit_cast<std::uint32_t>(att.pitch);
    k.yaw = std::bit_cast<std::uint32_t>(att.yaw);
    return k;
  }

  static void reference(ScanGeometry& g, const detail::LosSetup& setup) noexcept {
    const LineOfSight ref = detail::reference_line_of_sight(setup);
    g.ref_rpsi_ = ref.rpsi;
    g.ref_rth_ = ref.rth;
  }

  // Every line of sight afresh; on a corrected line the unrotated vectors
  // are kept on the way.
  static void rebuild(ScanGeometry& g, const detail::LosSetup& setup, const ScanGeometry::Key& base) noexcept {
    reference(g, setup);
    const bool keep_mirror = setup.tilted && setup.corrected;
    for (std::size_t i = 0; i < pixels_per_line; i += detail::lanes) {
      const detail::MirrorSlots m{g.mirror_.u + i, g.mirror_.v + i, g.mirror_.w + i};
      detail::pixel_block(setup, setup.radeg, i, detail::slots_of(g.table_, i),
                          keep_mirror ? &m : nullptr);
    }
    if (keep_mirror) {
      g.mirror_key_ = base;
      g.mirror_valid_ = true;
    }
  }

  // The lines of sight turned to the line's attitude from the kept
  // unrotated vectors.
  static void rotate(ScanGeometry& g, const detail::LosSetup& setup) noexcept {
    reference(g, setup);
    for (std::size_t i = 0; i < pixels_per_line; i += detail::lanes)
      detail::rotated_block(setup, setup.radeg, g.mirror_.u + i, g.mirror_.v + i, g.mirror_.w + i,
                            detail::slots_of(g.table_, i));
  }
};

void ScanGeometry::angles(double pi, double radeg, float tilt, Attitude att,
                          std::span<const float, pixels_per_line> xlat,
                          std::span<float, pixels_per_line> senz,
                          std::span<float, pixels_per_line> sena) noexcept {
  const Key key = ScanGeometryAccess::key(radeg, tilt, att);
  if (valid_ && key == key_) {
    ++reused_;
  } else {
    const detail::LosSetup setup = detail::los_setup(radeg, tilt, att);
    const Key base{key.radeg, key.tilt, 0, 0, 0};
    if (setup.tilted && setup.corrected && mirror_valid_ && base == mirror_key_) {
      ScanGeometryAccess::rotate(*this, setup);
      ++rotated_;
    } else {
      ScanGeometryAccess::rebuild(*this, setup, base);
      ++recomputed_;
    }
    key_ = key;
    valid_ = true;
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
