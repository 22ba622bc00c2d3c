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
//   2. The lines are then cut into blocks, handed to the threads of a
//      pool that lives across calls (scene/worker_pool.hpp).  A block
//      starts from a copy of the caller's calibrator and, for line L, from
//      the gain settled for L: identification, when it happens, finds that
//      same gain again, since a winner depends on the band-1 slope alone.
//      So the results do not depend on the cut.
//   3. Each thread computes the angles with its own ScanGeometry, the one
//      satang_ uses on that thread, which keeps its lines of sight from
//      block to block and from call to call: a steady scene recomputes
//      them once per thread, not once per block.  Reuse gives the bits of
//      recomputing.
//   4. process_scene calibrates a block and then geolocates it in the
//      same task: one pass over the threads, with the block's data at hand.
//   5. A call runs on no more threads than the CPUs the process may run
//      on, and is cut for the threads it runs on.  When a thread cannot be
//      started, the pool throws before any block runs, and the scene
//      leaves the caller's calibrator, gain variable and outputs as they
//      were (the gains are settled on a copy and committed last).
#include "common/exact_arithmetic.hpp"

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "czcs/scene.hpp"
#include "geometry/thread_geometry.hpp"
#include "scene/worker_pool.hpp"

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

// Lines cut into blocks, sixteen per thread: a thread held up by the
// machine does not hold up the scene, and the last block to finish is a
// small part of a thread's share (with four per thread, the scene waited
// up to a quarter of a share on its slowest thread).  A block costs one
// atomic increment and a copy of the calibrator; a steady scene's lines
// of sight carry over from block to block on each thread.
struct Blocks {
  std::size_t n, count;
  std::size_t first(std::size_t b) const noexcept { return n * b / count; }
  std::size_t last(std::size_t b) const noexcept { return n * (b + 1) / count; }
};

Blocks blocks(std::size_t n, unsigned threads) {
  threads = detail::thread_count(threads);  // the threads the pool runs the call on
  return {n, std::max<std::size_t>(1, std::min<std::size_t>(n, threads == 1 ? 1 : 16 * threads))};
}

// The gain of every line, in order (throws before anything is written),
// and the calibrator and gain variable as the lines leave them.
struct Settled {
  Calibrator calibrator;
  std::int32_t igain;
  std::vector<std::int32_t> gains;
};

Settled settle(const Calibrator& calibrator, std::int32_t igain,
               std::span<const LineParameters> lines) {
  Settled s{calibrator, igain, std::vector<std::int32_t>(lines.size())};
  for (std::size_t l = 0; l < lines.size(); ++l) {
    const std::array<std::int16_t, bands> zero{};
    std::array<float, bands> scratch{};
    try {
      s.calibrator.calibrate(lines[l].slp, lines[l].ofs, zero, s.igain, scratch);
    } catch (const std::invalid_argument& e) {
      char buf[600];
      std::snprintf(buf, sizeof buf, "czcs::calibrate_scene: line %zu (from 0): %s", l, e.what());
      throw std::invalid_argument(buf);
    }
    s.gains[l] = s.igain;
  }
  return s;
}

void calibrate_block(const Calibrator& start, const std::vector<std::int32_t>& gains,
                     std::span<const LineParameters> lines, std::span<const std::int16_t> counts,
                     std::span<float> rad, std::size_t first, std::size_t last) {
  Calibrator cal = start;
  for (std::size_t l = first; l < last; ++l) {
    std::int32_t k = gains[l];  // settled: 1..4, so nothing throws
    cal.calibrate_pixels(lines[l].slp, lines[l].ofs, counts.subspan(l * npix * bands, npix * bands),
                         k, rad.subspan(l * npix * bands, npix * bands));
  }
}

void angles_block(std::span<const LineParameters> lines, std::span<const float> xlat,
                  std::span<float> senz, std::span<float> sena, double pi, double radeg,
                  std::size_t first, std::size_t last) noexcept {
  ScanGeometry& geometry = detail::thread_geometry();
  for (std::size_t l = first; l < last; ++l) {
    geometry.angles(pi, radeg, lines[l].tilt, lines[l].att,
                    std::span<const float, npix>(xlat.subspan(l * npix, npix)),
                    std::span<float, npix>(senz.subspan(l * npix, npix)),
                    std::span<float, npix>(sena.subspan(l * npix, npix)));
  }
}

void commit(Settled& s, Calibrator& calibrator, std::int32_t& igain, std::span<std::int32_t> gains) {
  std::copy(s.gains.begin(), s.gains.end(), gains.begin());
  calibrator = s.calibrator;
  igain = s.igain;
}

}  // namespace

void calibrate_scene(Calibrator& calibrator, std::int32_t& igain,
                     std::span<const LineParameters> lines, std::span<const std::int16_t> counts,
                     std::span<float> rad, std::span<std::int32_t> gains, unsigned threads) {
  const std::size_t n = lines.size();
  require(counts.size(), n, npix * bands, "counts");
  require(rad.size(), n, npix * bands, "rad");
  require(gains.size(), n, 1, "gains");
  Settled s = settle(calibrator, igain, lines);
  const Blocks b = blocks(n, threads);
  detail::parallel_for(b.count, threads, [&](std::size_t k) noexcept {
    calibrate_block(calibrator, s.gains, lines, counts, rad, b.first(k), b.last(k));
  });
  commit(s, calibrator, igain, gains);
}

void scene_angles(std::span<const LineParameters> lines, std::span<const float> xlat,
                  std::span<float> senz, std::span<float> sena, unsigned threads, double pi,
                  double radeg) {
  const std::size_t n = lines.size();
  require(xlat.size(), n, npix, "xlat");
  require(senz.size(), n, npix, "senz");
  require(sena.size(), n, npix, "sena");
  const Blocks b = blocks(n, threads);
  detail::parallel_for(b.count, threads, [&](std::size_t k) noexcept {
    angles_block(lines, xlat, senz, sena, pi, radeg, b.first(k), b.last(k));
  });
}

void process_scene(Calibrator& calibrator, std::int32_t& igain, const SceneInput& in,
                   const SceneOutput& out, unsigned threads, double pi, double radeg) {
  const std::size_t n = in.lines.size();
  // Every size first, so that a refused scene writes nothing.
  require(in.xlat.size(), n, npix, "xlat");
  require(out.senz.size(), n, npix, "senz");
  require(out.sena.size(), n, npix, "sena");
  require(in.counts.size(), n, npix * bands, "counts");
  require(out.rad.size(), n, npix * bands, "rad");
  require(out.gains.size(), n, 1, "gains");
  Settled s = settle(calibrator, igain, in.lines);
  const Blocks b = blocks(n, threads);
  detail::parallel_for(b.count, threads, [&](std::size_t k) noexcept {
    calibrate_block(calibrator, s.gains, in.lines, in.counts, out.rad, b.first(k), b.last(k));
    angles_block(in.lines, in.xlat, out.senz, out.sena, pi, radeg, b.first(k), b.last(k));
  });
  commit(s, calibrator, igain, out.gains);
}

CZCS_END_NAMESPACE
