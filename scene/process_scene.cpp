// SPDX-License-Identifier: BSD-3-Clause
// calibrate_scene, scene_angles, process_scene -- a scene over threads.
//
// Arithmetic contract: none of their own; every value is computed by
// Calibrator::calibrate_pixels and ScanGeometry::angles, whose contracts
// hold.
//
// Notes:
//   1. The gains come first, in line order: a one-pixel calibration per
//      line on a copy of the calibrator follows the gain variable exactly
//      as calibrating the whole lines would (the gain depends only on the
//      band-1 slope, the remembered slope and the gain variable).
//   2. Each thread then takes a contiguous block of lines with its own
//      copy of the calibrator or its own ScanGeometry.  For line L it
//      starts from the gain settled for L: identification, when it
//      happens, finds that same gain again, since a winner depends on
//      the band-1 slope alone.  So the results do not depend on the
//      split.
#include "common/exact_arithmetic.hpp"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "czcs/scene.hpp"

CZCS_BEGIN_NAMESPACE

namespace {

constexpr std::size_t npix = pixels_per_line;

void require(std::size_t got, std::size_t n, std::size_t per_line, const char* what) {
  if (got != n * per_line) {
    char buf[200];
    std::snprintf(buf, sizeof buf, "czcs: %s holds %zu values, expected %zu (%zu lines x %zu)",
                  what, got, n * per_line, n, per_line);
    throw std::invalid_argument(buf);
  }
}

// Runs work(first, last) over contiguous blocks of n lines on up to
// `threads` threads (0: the hardware's count), the first block on the
// calling thread.
template <class Work>
void split(std::size_t n, unsigned threads, const Work& work) {
  if (threads == 0) threads = std::max(1u, std::thread::hardware_concurrency());
  const std::size_t nt = std::min<std::size_t>(threads, n);
  if (nt <= 1) {
    if (n) work(std::size_t{0}, n);
    return;
  }
  std::vector<std::thread> pool;
  pool.reserve(nt - 1);
  // A lambda, whose type has no linkage, keeps std::thread's state type
  // out of the library's exported symbols.
  for (std::size_t t = 1; t < nt; ++t)
    pool.emplace_back([&work, n, nt, t] { work(n * t / nt, n * (t + 1) / nt); });
  work(0, n / nt);
  for (std::thread& th : pool) th.join();
}

}  // namespace

void calibrate_scene(Calibrator& calibrator, std::int32_t& igain,
                     std::span<const LineParameters> lines, std::span<const std::int16_t> counts,
                     std::span<float> rad, std::span<std::int32_t> gains, unsigned threads) {
  const std::size_t n = lines.size();
  require(counts.size(), n, npix * bands, "counts");
  require(rad.size(), n, npix * bands, "rad");
  require(gains.size(), n, 1, "gains");

  // 1. The gain of every line, in order (throws before anything is written).
  Calibrator settled = calibrator;
  std::int32_t g = igain;
  std::vector<std::int32_t> line_gain(n);
  for (std::size_t l = 0; l < n; ++l) {
    const std::array<std::int16_t, bands> zero{};
    std::array<float, bands> scratch{};
    try {
      settled.calibrate(lines[l].slp, lines[l].ofs, zero, g, scratch);
    } catch (const std::invalid_argument& e) {
      char buf[600];
      std::snprintf(buf, sizeof buf, "czcs::calibrate_scene: line %zu (from 0): %s", l, e.what());
      throw std::invalid_argument(buf);
    }
    line_gain[l] = g;
  }
  const Calibrator start = calibrator;

  // 2. The lines, in contiguous blocks, each block with its own calibrator.
  split(n, threads, [&](std::size_t first, std::size_t last) {
    Calibrator cal = start;
    for (std::size_t l = first; l < last; ++l) {
      std::int32_t k = line_gain[l];
      cal.calibrate_pixels(lines[l].slp, lines[l].ofs,
                           counts.subspan(l * npix * bands, npix * bands), k,
                           rad.subspan(l * npix * bands, npix * bands));
    }
  });
  std::copy(line_gain.begin(), line_gain.end(), gains.begin());
  calibrator = settled;
  igain = g;
}

void scene_angles(std::span<const LineParameters> lines, std::span<const float> xlat,
                  std::span<float> senz, std::span<float> sena, unsigned threads, double pi,
                  double radeg) {
  const std::size_t n = lines.size();
  require(xlat.size(), n, npix, "xlat");
  require(senz.size(), n, npix, "senz");
  require(sena.size(), n, npix, "sena");
  split(n, threads, [&](std::size_t first, std::size_t last) {
    // The table of a whole line's lines of sight: on the heap, once per
    // block, not on the thread's stack.
    auto geometry = std::make_unique<ScanGeometry>();
    for (std::size_t l = first; l < last; ++l) {
      geometry->angles(pi, radeg, lines[l].tilt, lines[l].att,
                       std::span<const float, npix>(xlat.subspan(l * npix, npix)),
                       std::span<float, npix>(senz.subspan(l * npix, npix)),
                       std::span<float, npix>(sena.subspan(l * npix, npix)));
    }
  });
}

void process_scene(Calibrator& calibrator, std::int32_t& igain, const SceneInput& in,
                   const SceneOutput& out, unsigned threads, double pi, double radeg) {
  const std::size_t n = in.lines.size();
  // Every size first, so that a refused scene writes nothing.
  require(in.xlat.size(), n, npix, "xlat");
  require(out.senz.size(), n, npix, "senz");
  require(out.sena.size(), n, npix, "sena");
  calibrate_scene(calibrator, igain, in.lines, in.counts, out.rad, out.gains, threads);
  scene_angles(in.lines, in.xlat, out.senz, out.sena, threads, pi, radeg);
}

CZCS_END_NAMESPACE
