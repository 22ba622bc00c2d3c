// SPDX-License-Identifier: BSD-3-Clause
/// @file czcs/geometry.hpp
/// @brief viewing geometry, C++ API.
///
/// The reentrant core behind czsuba_, subsat_ and satang_.  Working values
/// are locals; the free functions keep nothing and may be called from any
/// number of threads.  A ScanGeometry object keeps the lines of sight of
/// its last line and may be used by one thread at a time.
///
/// Angles given and returned are in degrees, the line-of-sight triple in
/// radians.  Arithmetic is double precision except where a routine's notes
/// say single; every trigonometric function is the platform's
/// double-precision libm function, so results are bit for bit those of a
/// given C library and CPU variant.
#ifndef CZCS_GEOMETRY_HPP
#define CZCS_GEOMETRY_HPP

// First: it refuses compilers older than C++20 with a clear message.
#include "czcs/config.hpp"

#include <array>
#include <cstdint>
#include <span>

CZCS_BEGIN_NAMESPACE

inline constexpr int pixels_per_line = 1968;  ///< pixels of a scan line, numbered 1..1968
inline constexpr int reference_pixel = 974;   ///< the pixel whose latitude fixes the sub-satellite point

/// Orbit radius / Earth radius used by the scan-line routines.
inline constexpr double radius_ratio = 1.149733458764503;  ///< 0x3ff2654ee9482b07
/// Angle between the orbit plane and the Earth's polar axis, degrees:
/// 9.28 as a float, widened.
inline constexpr double orbit_plane_angle = 9.279999732971191;  ///< 0x40228f5c20000000
/// Scan angle of the reference pixel given to the sub-satellite solution,
/// degrees: -10 * 0.04f exactly.
inline constexpr double reference_scan_angle = -0.3999999910593033;  ///< 0xbfd9999990000000
/// pi as the library's callers pass it.
inline constexpr double default_pi = 3.141592653589793;     ///< 0x400921fb54442d18
/// Degrees per radian as the library's callers pass them.
inline constexpr double default_radeg = 57.29577951308232;  ///< 180/pi, 0x404ca5dc1a63c1f8

/// Attitude of the spacecraft, degrees.  Named members, because the C
/// routines take the three in two different orders.
struct Attitude {
  float roll = 0.0f;   ///< roll, degrees (turns a nadir view toward -y, the port side)
  float pitch = 0.0f;  ///< pitch, degrees (turns a nadir view toward +x, forward)
  float yaw = 0.0f;    ///< yaw, degrees (turns the azimuth from the track toward the scan axis)
};

/// The line of sight of one scan angle, radians.
struct LineOfSight {
  double rpsi;  ///< look azimuth, from the track axis toward the scan axis
  double rths;  ///< nadir angle at the spacecraft, >= 0
  double rth;   ///< earth-central angle to the viewed point; NaN if the Earth is missed
};

/// line_of_sight -- the radiometer's line of sight for one scan angle.
/// @verbatim
///
/// Given:   radeg   degrees per radian
///          radrat  orbit radius / Earth radius
///          tilt    scan-plane tilt, degrees; exactly +-0 is untilted
///          xnu     scan angle, degrees
///          att     attitude, degrees; applied on the tilted path only
/// Returns: rpsi, rths, rth.
///
/// Notes:
///  1. Untilted: rpsi = 1.5707963705062866 (float pi/2 widened) for
///     xnu >= 0, else 4.71238911151886; rths = |xnu / radeg|.
///  2. Tilted: a 45-degree scan mirror on an axis tilted by tilt/2 (the
///     halving is a float multiply).  Constants 3.1415927410125732 (float
///     pi) and 0.7071067690849304 (float sqrt(1/2)), widened; one-argument
///     arc tangents.  A non-zero or NaN attitude angle applies a
///     first-order rotation, not renormalised, and rpsi = atan2.
///  3. rth = asin(sin(rths) * radrat) - rths.
///  4. libm: sin, cos (or sincos), acos, atan, atan2, asin.
/// @endverbatim
CZCS_API LineOfSight line_of_sight(double radeg, double radrat, float tilt, double xnu,
                                   Attitude att) noexcept;

/// subsatellite_latitude -- latitude of the point below the spacecraft.
/// @verbatim
///
/// Given:   radeg   degrees per radian
///          xlat    latitude of a pixel, degrees
///          xinclp  orbit-plane angle from the polar axis, degrees
///          radrat  orbit radius / Earth radius
///          tilt    scan-plane tilt, degrees; tilt < 0 takes the larger root
///          xnu     scan angle of the pixel, degrees
///          att     attitude, degrees
/// Returns: the sub-satellite latitude, degrees.
///
/// Notes:
///  1. Solves the spherical relation between the pixel latitude and the
///     sub-satellite latitude, a quadratic in its sine.  A discriminant
///     not above 1.000000013351432e-10 (1e-10 as a float, widened) is
///     taken as zero: no real root is answered with the double root.
///  2. Not-a-number when the root lies outside [-1, 1] or the line of
///     sight misses the Earth.
///  3. libm: those of line_of_sight, and sin, cos, sqrt, asin.
/// @endverbatim
CZCS_API double subsatellite_latitude(double radeg, float xlat, double xinclp, double radrat,
                                      float tilt, double xnu, Attitude att) noexcept;

/// The scan angle of pixel ip (1..1968), degrees: float(ip) * 0.04f -
/// 39.36f in single precision, widened.  Pixel 984 is exactly 0.
CZCS_API double scan_angle(std::int32_t ip) noexcept;

/// scan_line_angles -- zenith and azimuth of every pixel of a scan line.
/// @verbatim
///
/// Given:   pi      pi (wraps the look azimuth; near-nadir rule)
///          radeg   degrees per radian
///          tilt    scan-plane tilt, degrees
///          att     attitude, degrees
///          xlat    the 1968 pixel latitudes, degrees
/// Returned: senz   satellite zenith angles, degrees, 0..90 or NaN
///           sena   satellite azimuths, degrees from north, reckoned in the
///                  sense from the track axis toward the scan axis, 0..360
///                  or NaN
///
/// Notes:
///  1. The sub-satellite latitude comes from pixel 974 at the reference
///     scan angle, with the orbit-plane angle and radius ratio above.
///  2. Azimuth: the spherical cosine rule, its cosine clamped to [-1, 1];
///     a pixel within 9.999999747378752e-05 rad (1e-4 as a float, widened)
///     of the sub-satellite point gets 180 or 0 by rpsi < pi, and
///     not-a-number when rpsi or pi is not a number.
///  3. Zenith: asin(sin(rths) * 1.149733458764503) * radeg.
///  4. Reentrant: recomputes every line of sight.  ScanGeometry gives the
///     same bits and reuses the lines of sight from line to line.
/// @endverbatim
CZCS_API void scan_line_angles(double pi, double radeg, float tilt, Attitude att,
                               std::span<const float, pixels_per_line> xlat,
                               std::span<float, pixels_per_line> senz,
                               std::span<float, pixels_per_line> sena) noexcept;

/// ScanGeometry -- scan_line_angles with the lines of sight of the last
/// line kept and reused.  Results are bit for bit those of
/// scan_line_angles.  One object per thread; it allocates nothing (about
/// 118 kB, all inside the object).
///
/// Two levels of reuse, each keyed by the inputs its values depend on:
///  1. The lines of sight of the last line, reused while radeg, tilt and
///     attitude are bitwise the same.  An untilted line's lines of sight
///     depend on radeg alone, so any attitude and either sign of a zero
///     tilt reuse them; a tilted line whose three attitude angles are all
///     zero (either sign) ignores the attitude likewise.
///  2. On a tilted line corrected for attitude, the unrotated look
///     vectors of every pixel, which depend on radeg and tilt alone: a
///     line whose attitude changed but whose radeg and tilt did not makes
///     only the attitude rotation and what follows it (an arc tangent, an
///     arc cosine, a sine and an arc sine a pixel).
/// Any other differing bit, a not-a-number included, recomputes.
class ScanGeometry {
 public:
  constexpr ScanGeometry() noexcept = default;

  /// The zenith and azimuth of one scan line: arguments, results and bits
  /// those of scan_line_angles.
  CZCS_API void angles(double pi, double radeg, float tilt, Attitude att,
                       std::span<const float, pixels_per_line> xlat,
                       std::span<float, pixels_per_line> senz,
                       std::span<float, pixels_per_line> sena) noexcept;

  /// Lines whose lines of sight were computed afresh (statistics).
  std::uint64_t recomputed_lines() const noexcept { return recomputed_; }
  /// Lines whose lines of sight were reused (statistics).
  std::uint64_t reused_lines() const noexcept { return reused_; }
  /// Lines whose lines of sight were turned to a new attitude from the
  /// kept unrotated look vectors (statistics).
  std::uint64_t rotated_lines() const noexcept { return rotated_; }

  /// What the table held per pixel up to 1.1 (one structure per pixel);
  /// the table is now one array per quantity and no function takes or
  /// returns this type.  Kept so that code naming it still compiles.
  struct [[deprecated("ScanGeometry keeps one array per quantity; nothing uses this type")]] Pixel {
    double rpsi;     ///< look azimuth, radians
    double rth;      ///< earth-central angle, radians
    double sin_rth;  ///< sin rth, off nadir (0 within the near-nadir threshold)
    double cos_rth;  ///< cos rth, off nadir (0 within the near-nadir threshold)
    float senz;      ///< zenith angle as stored, degrees
  };

 private:
  struct Key {
    std::uint64_t radeg;
    std::uint32_t tilt, roll, pitch, yaw;
    bool operator==(const Key&) const = default;
  };
  friend struct ScanGeometryAccess;

  Key key_{};         // the table's line, with what it ignores made zero
  Key mirror_key_{};  // radeg and tilt of the unrotated look vectors
  bool valid_ = false, mirror_valid_ = false;
  double ref_rpsi_ = 0, ref_rth_ = 0;  ///< line of sight of the reference pixel
  std::uint64_t recomputed_ = 0, reused_ = 0, rotated_ = 0;
  // Per pixel, what the azimuth and zenith need of the line of sight, one
  // array per quantity so that the azimuth's loops run on vectors.
  struct Table {
    double rpsi[pixels_per_line];     // look azimuth, radians
    double rth[pixels_per_line];      // earth-central angle, radians
    double sin_rth[pixels_per_line];  // sin rth off nadir, 0 within the near-nadir threshold
    double cos_rth[pixels_per_line];  // cos rth off nadir, 0 within the near-nadir threshold
    float senz[pixels_per_line];      // zenith angle as stored, degrees
  };
  // Per pixel of a tilted line, the look vector before the attitude
  // rotation: (cos ps0 sin th0, sin ps0 sin th0, cos th0).
  struct Mirror {
    double u[pixels_per_line], v[pixels_per_line], w[pixels_per_line];
  };
  Table table_{};
  Mirror mirror_{};
};

CZCS_END_NAMESPACE

#endif
