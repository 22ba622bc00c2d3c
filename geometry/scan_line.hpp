// Per-line part of the scan-line angles (internal).
#ifndef CZCS_GEOMETRY_SCAN_LINE_HPP
#define CZCS_GEOMETRY_SCAN_LINE_HPP

#include "geometry/kernels.hpp"

namespace czcs::detail {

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
