// SPDX-License-Identifier: BSD-3-Clause
/// @file czcs/scene.hpp
/// @brief a whole scene, both subsystems, over several threads.
///
/// A scene is a sequence of scan lines held by the caller: per line its
/// tilt, attitude, calibration slopes and offsets; per pixel its latitude
/// and five counts.  process_scene calibrates every pixel and computes the
/// zenith and azimuth of every pixel, splitting the lines over threads,
/// each thread with its own calibrator and geometry objects.  The results
/// are bit for bit those of one thread, and of calling czcscal_ per pixel
/// and satang_ per line in order, for any number of threads.
///
/// Threads: `threads` asks for a number of threads, 0 for all.  A call
/// runs on at most as many threads as the CPUs the process may run on
/// (its affinity mask on Linux, read at the first call that uses threads;
/// the hardware's count elsewhere): 0, and any larger number, mean that
/// many.  The threads come from a pool that lives across calls and never
/// holds more than that many.  A thread the system refuses to start (a
/// limit on processes, or memory) is a std::system_error carrying the
/// system's error code (EAGAIN: "Resource temporarily unavailable"):
/// the call then writes nothing and leaves the calibrator and gain
/// variable as they were.  The threads started before the refusal stay in
/// the pool for later calls, so a call asking for no more runs as usual.
#ifndef CZCS_SCENE_HPP
#define CZCS_SCENE_HPP

// First: it refuses compilers older than C++20 with a clear message.
#include "czcs/config.hpp"

#include <array>
#include <cstdint>
#include <span>

#include "czcs/calibration.hpp"
#include "czcs/geometry.hpp"

CZCS_BEGIN_NAMESPACE

/// What is fixed along one scan line.
struct LineParameters {
  float tilt = 0.0f;  ///< tilt of the scan plane, degrees
  Attitude att{};     ///< attitude, degrees
  std::array<float, bands> slp{};  ///< calibration slopes, bands 1..5
  std::array<float, bands> ofs{};  ///< calibration offsets, bands 1..5
};

/// The caller's arrays for a scene of n lines.
struct SceneInput {
  std::span<const LineParameters> lines;  ///< n
  std::span<const float> xlat;            ///< n x 1968, pixel fastest
  std::span<const std::int16_t> counts;   ///< n x 1968 x 5, band fastest
};

/// Where the results of a scene of n lines go (the caller's arrays).
struct SceneOutput {
  std::span<float> rad;           ///< n x 1968 x 5, band fastest
  std::span<float> senz;          ///< n x 1968
  std::span<float> sena;          ///< n x 1968
  std::span<std::int32_t> gains;  ///< n: the gain used for each line
};

/// calibrate_scene -- the radiances of every pixel of a scene.
/// @verbatim
///
/// Given:   calibrator, igain  as for Calibrator::calibrate, updated as by
///                      calibrating the lines in order
///          lines       n lines (slp, ofs read)
///          counts      n x 1968 x 5, band fastest
///          threads     number of threads; 0, or more than the CPUs, means the CPUs
/// Returned: rad        n x 1968 x 5
///           gains      n, the gain used for each line
/// Throws std::invalid_argument for sizes that do not match, or a line
/// whose gain is outside 1..4, and std::system_error for a thread that
/// cannot be started (then nothing is written).
/// @endverbatim
CZCS_API void calibrate_scene(Calibrator& calibrator, std::int32_t& igain,
                              std::span<const LineParameters> lines,
                              std::span<const std::int16_t> counts, std::span<float> rad,
                              std::span<std::int32_t> gains, unsigned threads = 0);

/// scene_angles -- the zenith and azimuth of every pixel of a scene.
/// @verbatim
///
/// Given:   lines       n lines (tilt, att read)
///          xlat        n x 1968 latitudes
///          threads     number of threads; 0, or more than the CPUs, means the CPUs
///          pi, radeg   as for scan_line_angles
/// Returned: senz, sena n x 1968
/// Throws std::invalid_argument for sizes that do not match, and
/// std::system_error for a thread that cannot be started (then nothing
/// is written).
/// @endverbatim
CZCS_API void scene_angles(std::span<const LineParameters> lines, std::span<const float> xlat,
                           std::span<float> senz, std::span<float> sena, unsigned threads = 0,
                           double pi = default_pi, double radeg = default_radeg);

/// process_scene -- calibrate and geolocate every pixel of a scene.
/// @verbatim
///
/// Given:   calibrator  decay factors and the remembered band-1 slope;
///                      updated as by calibrating the lines in order
///          igain       gain variable, given and returned as by the lines in order
///          in          the scene
///          threads     number of threads; 0, or more than the CPUs, means the CPUs
///          pi, radeg   as for scan_line_angles
/// Returned: out        radiances, zenith, azimuth, gains per line
///
/// Notes:
///  1. The gain of each line is settled first, in line order, with the
///     rule of Calibrator::calibrate; the lines are then independent.
///  2. Throws std::invalid_argument when the array sizes do not match the
///     number of lines, or a line's gain is outside 1..4 (then nothing is
///     written).  Throws std::system_error when a thread cannot be
///     started (then nothing is written either).
///  3. The work of one thread allocates nothing; starting threads does.
/// @endverbatim
CZCS_API void process_scene(Calibrator& calibrator, std::int32_t& igain, const SceneInput& in,
                            const SceneOutput& out, unsigned threads = 0, double pi = default_pi,
                            double radeg = default_radeg);

CZCS_END_NAMESPACE

#endif
