// SPDX-License-Identifier: BSD-3-Clause
// The libm calls a scan line needs, recorded by running the library's own
// kernels with a recording libm, and the floor: those calls alone.
#ifndef CZCS_BENCH_LIBM_TRACE_HPP
#define CZCS_BENCH_LIBM_TRACE_HPP

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <vector>

#include "geometry/kernels.hpp"
#include "geometry/scan_line.hpp"

namespace czcs_bench {

// Arguments of every call, grouped by function.
struct Trace {
  std::vector<double> sin, sincos, asin, acos, atan, sqrt;
  std::vector<std::array<double, 2>> atan2;
  std::size_t calls() const {
    return sin.size() + sincos.size() + asin.size() + acos.size() + atan.size() + sqrt.size() +
           atan2.size();
  }
};

inline Trace* recording = nullptr;

struct RecordingLibm {
  static double sin(double x) noexcept {
    recording->sin.push_back(x);
    return std::sin(x);
  }
  static void sincos(double x, double& s, double& c) noexcept {
    recording->sincos.push_back(x);
    czcs::detail::Libm::sincos(x, s, c);
  }
  static double asin(double x) noexcept {
    recording->asin.push_back(x);
    return std::asin(x);
  }
  static double acos(double x) noexcept {
    recording->acos.push_back(x);
    return std::acos(x);
  }
  static double atan(double x) noexcept {
    recording->atan.push_back(x);
    return std::atan(x);
  }
  static double atan2(double y, double x) noexcept {
    recording->atan2.push_back({y, x});
    return std::atan2(y, x);
  }
  static double sqrt(double x) noexcept {
    recording->sqrt.push_back(x);
    return std::sqrt(x);
  }
};

// The calls of one scan line, recomputing every line of sight: the steps
// of scan_line_angles, in its order, with the recording libm.
inline Trace trace_line(double pi, double radeg, float tilt, czcs::Attitude att,
                        const float* xlat) {
  using namespace czcs::detail;
  Trace t;
  recording = &t;
  const LosSetup setup = los_setup<RecordingLibm>(radeg, tilt, att);
  const czcs::LineOfSight ref = reference_line_of_sight<RecordingLibm>(setup);
  const LineFrame frame =
      scan_line_frame<RecordingLibm>(pi, radeg, tilt, xlat[czcs::reference_pixel - 1], ref);
  for (std::size_t i = 0; i < czcs::pixels_per_line; i += azimuth_chunk) {
    const std::size_t n = std::min(azimuth_chunk, czcs::pixels_per_line - i);
    PixelChunk chunk;
    float senz[azimuth_chunk], sena[azimuth_chunk];
    for (std::size_t k = 0; k < n; k += lanes)
      pixel_block<RecordingLibm>(setup, radeg, i + k, slots_of(chunk, k));
    angle_run<RecordingLibm>(frame, run_of(chunk, 0), xlat + i, senz, sena, n);
  }
  recording = nullptr;
  return t;
}

// The lines of sight of a line as ScanGeometry keeps them, and the reused
// line's steps on them (those of ScanGeometry::angles when it reuses),
// with the libm and the vector width given: the benchmark's own build of
// the library's inline kernels.
struct KeptLine : czcs::detail::PixelTable<czcs::pixels_per_line> {
  czcs::LineOfSight ref;

  KeptLine(double radeg, float tilt, czcs::Attitude att) {
    using namespace czcs::detail;
    const LosSetup setup = los_setup(radeg, tilt, att);
    const czcs::LineOfSight r = reference_line_of_sight(setup);
    ref = {r.rpsi, 0.0, r.rth};
    for (std::size_t i = 0; i < czcs::pixels_per_line; i += lanes)
      pixel_block(setup, radeg, i, slots_of(*this, i));
  }

  template <class Lib = czcs::detail::Libm, int W = 2>
  void angles(double pi, double radeg, float tilt, const float* xlat, float* senz_out,
              float* sena) const {
    using namespace czcs::detail;
    const LineFrame frame =
        scan_line_frame<Lib>(pi, radeg, tilt, xlat[czcs::reference_pixel - 1], ref);
    for (std::size_t i = 0; i < czcs::pixels_per_line; i += azimuth_chunk) {
      const std::size_t n = std::min(azimuth_chunk, czcs::pixels_per_line - i);
      angle_run<Lib, W>(frame, run_of(*this, i), xlat + i, senz_out + i, sena + i, n);
    }
  }
};

// The calls of a line whose lines of sight are reused: the sub-satellite
// latitude and the frame of the line, then per pixel what the latitude
// adds (one sincos, and one acos off nadir).  The kept table is built
// first, unrecorded, as ScanGeometry keeps it.
inline Trace trace_reused_line(double pi, double radeg, float tilt, czcs::Attitude att,
                               const float* xlat) {
  const auto kept = std::make_unique<KeptLine>(radeg, tilt, att);
  std::vector<float> senz(czcs::pixels_per_line), sena(czcs::pixels_per_line);
  Trace t;
  recording = &t;
  kept->angles<RecordingLibm>(pi, radeg, tilt, xlat, senz.data(), sena.data());
  recording = nullptr;
  return t;
}

// The calls of a tilted line whose attitude alone changed: the reference
// pixel's line of sight afresh, each pixel's rotation from its kept
// unrotated vector and what follows (those of ScanGeometry::angles when it
// turns), then the frame and the azimuths.  The vectors are made first,
// unrecorded.
inline Trace trace_rotated_line(double pi, double radeg, float tilt, czcs::Attitude att,
                                const float* xlat) {
  using namespace czcs::detail;
  constexpr std::size_t N = czcs::pixels_per_line;
  const LosSetup setup = los_setup(radeg, tilt, att);
  auto mirror = std::make_unique<std::array<std::array<double, N>, 3>>();
  auto table = std::make_unique<PixelTable<N>>();
  for (std::size_t i = 0; i < N; i += lanes) {
    const MirrorSlots m{(*mirror)[0].data() + i, (*mirror)[1].data() + i, (*mirror)[2].data() + i};
    pixel_block(setup, radeg, i, slots_of(*table, i), &m);
  }
  std::vector<float> senz(N), sena(N);
  Trace t;
  recording = &t;
  const LosSetup s = los_setup<RecordingLibm>(radeg, tilt, att);
  const czcs::LineOfSight r = reference_line_of_sight<RecordingLibm>(s);
  for (std::size_t i = 0; i < N; i += lanes)
    rotated_block<RecordingLibm>(s, radeg, (*mirror)[0].data() + i, (*mirror)[1].data() + i,
                                 (*mirror)[2].data() + i, slots_of(*table, i));
  const LineFrame frame =
      scan_line_frame<RecordingLibm>(pi, radeg, tilt, xlat[czcs::reference_pixel - 1], {r.rpsi, 0.0, r.rth});
  for (std::size_t i = 0; i < N; i += azimuth_chunk) {
    const std::size_t n = std::min(azimuth_chunk, N - i);
    angle_run<RecordingLibm>(frame, run_of(*table, i), xlat + i, senz.data() + i, sena.data() + i, n);
  }
  recording = nullptr;
  return t;
}

// Calls every recorded function on its recorded arguments; the sum keeps
// the calls from being optimised away.  The calls are independent, so
// this is the throughput floor, below the dependent chains of a line.
inline double run_floor(const Trace& t) {
  double sum = 0;
  for (double x : t.sin) sum += std::sin(x);
  for (double x : t.sincos) {
    double s, c;
    czcs::detail::Libm::sincos(x, s, c);
    sum += s + c;
  }
  for (double x : t.asin) sum += std::asin(x);
  for (double x : t.acos) sum += std::acos(x);
  for (double x : t.atan) sum += std::atan(x);
  for (const auto& a : t.atan2) sum += std::atan2(a[0], a[1]);
  for (double x : t.sqrt) sum += std::sqrt(x);
  return sum;
}

}  // namespace czcs_bench

#endif
