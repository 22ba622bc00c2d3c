// SPDX-License-Identifier: BSD-3-Clause
/// @file czcs/calibration.hpp
/// @brief radiometric calibration, C++ API.
///
/// The reentrant core behind gain_ and czcscal_.  Nothing here keeps global
/// state: a Calibrator object holds what the C routine keeps for the whole
/// process (the decay factors and the band-1 slope of the last gain
/// identification).  One object per thread is safe; one object shared by
/// threads needs the caller's lock.
///
/// Arithmetic: single precision throughout, each operation rounded to
/// float, no fused multiply-add, in the order given in each routine's notes.
///
/// Units: radiances of bands 1 to 4 are in mW cm^-2 sr^-1 um^-1, the unit
/// of the built-in calibration tables; band 5 is in the unit of the
/// caller's slope and offset.
#ifndef CZCS_CALIBRATION_HPP
#define CZCS_CALIBRATION_HPP

// First: it refuses compilers older than C++20 with a clear message.
#include "czcs/config.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <span>

CZCS_BEGIN_NAMESPACE

inline constexpr int bands = 5;          ///< spectral bands 1..5
inline constexpr int table_bands = 4;    ///< bands with built-in tables
inline constexpr int gain_settings = 4;  ///< gains 1..4

/// Slope table layout: 4 bands x 4 gains, band index fastest.
using SlopeTable = std::array<float, table_bands * gain_settings>;

/// The built-in calibration slope table (bands 1..4, gains 1..4).
CZCS_API const SlopeTable& builtin_slope_table() noexcept;

/// identify_gain -- the gain setting whose band-1 slope is nearest slp1.
/// @verbatim
///
/// Given:   slp1            band-1 slope
///          band1_slopes    band-1 slopes of gains 1..4
/// Returns: the winning gain 1..4, or nothing when no gain wins.
///
/// Notes:
///  1. d = |slp1 - slope(k)| in single precision; a gain wins when d is
///     strictly below the best so far, which starts at 99999.  Ties go to
///     the lower gain; not-a-number distances never win.
///  2. No winner when slp1 is not-a-number or infinite, or lies 99999 or
///     more from every slope.
/// @endverbatim
CZCS_API std::optional<std::int32_t> identify_gain(
    float slp1, const std::array<float, gain_settings>& band1_slopes) noexcept;

/// The same for a whole slope table; only its band-1 row is read.
CZCS_API std::optional<std::int32_t> identify_gain(
    float slp1, std::span<const float, table_bands * gain_settings> slptab) noexcept;

/// The same with the built-in table.
CZCS_API std::optional<std::int32_t> identify_gain(float slp1) noexcept;

/// Calibrator -- decay-corrected calibration of counts to radiances.
/// @verbatim
///
/// Construction fixes the sensitivity-decay factors of bands 1..4 from an
/// orbit number: linear interpolation of the sensitivity between break
/// points at orbits 1, 5000, 7000, 20000 and 39000, band 4 replaced above
/// orbit 6750 by a linear law falling to 0.91 at orbit 39000.
///
/// Errors:
///  - Calibrator(orbit) throws std::invalid_argument for orbit < 1.
///  - Orbits above 39000 are clamped to 39000; orbit() tells the one used.
///  - calibrate() throws std::invalid_argument when the gain to use is
///    outside 1..4, and then changes nothing.
///
/// calibrate() follows the gain across calls like czcscal_: the gain is
/// identified again (written to igain when one wins) whenever slp[0]
/// differs from the band-1 slope of the last identification; in between,
/// igain carries the gain.  The first call always identifies.
/// @endverbatim
class Calibrator {
 public:
  static constexpr std::int32_t first_orbit = 1;      ///< first orbit of the decay table
  static constexpr std::int32_t last_orbit = 39000;  ///< larger orbits are clamped to this

  /// Fixes the decay factors from an orbit number; std::invalid_argument
  /// for orbit < 1, orbits above 39000 clamped.
  CZCS_API explicit Calibrator(std::int32_t orbit);

  /// For the C boundary and for fuzzing: never throws.  An orbit below 1
  /// gives not-a-number decay factors (so not-a-number radiances for bands
  /// 1..4) and orbit() == the orbit given.
  CZCS_API static Calibrator unchecked(std::int32_t orbit) noexcept;

  /// The orbit whose decay factors are used (after the clamp).
  std::int32_t orbit() const noexcept { return orbit_; }
  /// The decay factors g of bands 1..4.
  const std::array<float, table_bands>& decay_factors() const noexcept { return g_; }
  /// Band-1 slope of the last identification; not-a-number before the first.
  float band1_slope() const noexcept { return slope1_; }

  /// One pixel: slp and ofs of its line (slp[0], slp[4] and ofs[4] read),
  /// its five counts; igain given and returned; all five rad written.
  CZCS_API void calibrate(std::span<const float, bands> slp, std::span<const float, bands> ofs,
                          std::span<const std::int16_t, bands> icnt, std::int32_t& igain,
                          std::span<float, bands> rad);

  /// Many pixels of one line: icnt holds 5 counts per pixel, band fastest
  /// (a Fortran icnt(5, npix)); rad the same layout.  Bit for bit the same
  /// as calibrate() per pixel in order.  Throws std::invalid_argument when
  /// the sizes differ or are not a multiple of 5.
  CZCS_API void calibrate_pixels(std::span<const float, bands> slp,
                                 std::span<const float, bands> ofs,
                                 std::span<const std::int16_t> icnt, std::int32_t& igain,
                                 std::span<float> rad);

  /// The same as calibrate(), never throwing: a gain outside 1..4 gives
  /// not-a-number radiances for bands 1..4.  This is czcscal_'s path.
  CZCS_API void calibrate_unchecked(const float* slp, const float* ofs, const std::int16_t* icnt,
                                    std::int32_t& igain, float* rad) noexcept;

 private:
  Calibrator() noexcept = default;

  friend struct CalibratorAccess;

  std::array<float, table_bands> g_{};
  float slope1_ = 0.0f;  ///< set to not-a-number by construction
  std::int32_t orbit_ = 0;
};

CZCS_END_NAMESPACE

#endif
