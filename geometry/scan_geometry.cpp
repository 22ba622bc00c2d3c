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
#include <bit>

#include "common/exact_arithmetic.hpp"
#include "geometry/kernels.hpp"
#include "geometry/scan_line.hpp"

namespace czcs {

struct ScanGeometryAccess {
  static void rebuild(ScanGeometry& g, double radeg, float tilt, Attitude att) noexcept;
};

void ScanGeometryAccess::rebuild(ScanGeometry& g, double radeg, float tilt, Attitude att) noexcept {
  const detail::LosSetup setup = detail::los_setup(radeg, tilt, att);
  const LineOfSight ref = detail::line_of_sight_z(setup, radius_ratio, reference_scan_angle).los;
  g.ref_rpsi_ = ref.rpsi;
  g.ref_rth_ = ref.rth;
  // Four pixels at a time, their libm chains interleaved.
  constexpr int lanes = 4;
  static_assert(pixels_per_line % lanes == 0);
  for (std::size_t i = 0; i < pixels_per_line; i += lanes) {
    double xnu[lanes];
    for (int k = 0; k < lanes; ++k) xnu[k] = scan_angle(static_cast<std::int32_t>(i) + k + 1);
    detail::LosWithZenith l[lanes];
    detail::lines_of_sight_z<lanes>(setup, radius_ratio, xnu, l);
    for (int k = 0; k < lanes; ++k) {
      ScanGeometry::Pixel& p = g.pixels_[i + static_cast<std::size_t>(k)];
      p.rpsi = l[k].los.rpsi;
      p.rth = l[k].los.rth;
      p.sin_rth = 0.0;
      p.cos_rth = 0.0;
      if (std::fabs(l[k].los.rth) > detail::nadir_threshold)
        detail::sin_cos(l[k].los.rth, p.sin_rth, p.cos_rth);
      p.senz = detail::zenith_degrees(l[k], radeg);
    }
  }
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
  constexpr int lanes = 4;
  for (std::size_t i = 0; i < pixels_per_line; i += lanes) {
    double rpsi[lanes], rth[lanes], srth[lanes], crth[lanes];
    float lat[lanes], az[lanes];
    for (int k = 0; k < lanes; ++k) {
      const Pixel& p = pixels_[i + static_cast<std::size_t>(k)];
      rpsi[k] = p.rpsi;
      rth[k] = p.rth;
      srth[k] = p.sin_rth;
      crth[k] = p.cos_rth;
      lat[k] = xlat[i + static_cast<std::size_t>(k)];
    }
    detail::azimuths_degrees<lanes>(frame, rpsi, rth, srth, crth, lat, az);
    for (int k = 0; k < lanes; ++k) {
      sena[i + static_cast<std::size_t>(k)] = az[k];
      senz[i + static_cast<std::size_t>(k)] = pixels_[i + static_cast<std::size_t>(k)].senz;
    }
  }
}

}  // namespace czcs
