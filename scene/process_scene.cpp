// process_scene -- a whole scene over several threads.
//
// Arithmetic contract: none of its own; every value is computed by
// Calibrator::calibrate_pixels and ScanGeometry::angles, whose contracts
// hold.
//
// Notes:
//   1. The gains come first, in line order: a one-pixel calibration per
//      line on a copy of the calibrator follows the gain variable exactly
//      as calibrating the whole lines would (the gain depends only on the
//      band-1 slope, the remembered slope and the gain variable).
//   2. Each thread then takes a contiguous block of lines with its own
//      copy of the calibrator and its own ScanGeometry.  For line L it
//      starts from the gain settled for L: identification, when it
//      happens, finds that same gain again, since a winner depends on
//      the band-1 slope alone.  So the results do not depend on the
//      split.
#include <algorithm>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "common/exact_arithmetic.hpp"
#include "czcs/scene.hpp"

namespace czcs {

namespace {

constexpr std::size_t npix = pixels_per_line;

void check_sizes(const SceneInput& in, const SceneOutput& out) {
  const std::size_t n = in.lines.size();
  auto require = [n](std::size_t got, std::size_t per_line, const char* what) {
    if (got != n * per_line) {
      char buf[200];
      std::snprintf(buf, sizeof buf,
                    "czcs::process_scene: %s holds %zu values, expected %zu (%zu lines x %zu)",
                    what, got, n * per_line, n, per_line);
      throw std::invalid_argument(buf);
    }
  };
  require(in.xlat.size(), npix, "xlat");
  require(in.counts.size(), npix * bands, "counts");
  require(out.rad.size(), npix * bands, "rad");
  require(out.senz.size(), npix, "senz");
  require(out.sena.size(), npix, "sena");
  require(out.gains.size(), 1, "gains");
}

void process_lines(Calibrator cal, const SceneInput& in, const SceneOutput& out, std::size_t first,
                   std::size_t last, double pi, double radeg) {
  // The geometry object keeps the lines of sight of a whole line: on the
  // heap, once per thread, not on the thread's stack.
  auto geometry = std::make_unique<ScanGeometry>();
  for (std::size_t l = first; l < last; ++l) {
    const LineParameters& p = in.lines[l];
    std::int32_t igain = out.gains[l];
    cal.calibrate_pixels(p.slp, p.ofs, in.counts.subspan(l * npix * bands, npix * bands), igain,
                         out.rad.subspan(l * npix * bands, npix * bands));
    geometry->angles(pi, radeg, p.tilt, p.att,
                     std::span<const float, npix>(in.xlat.subspan(l * npix, npix)),
                     std::span<float, npix>(out.senz.subspan(l * npix, npix)),
                     std::span<float, npix>(out.sena.subspan(l * npix, npix)));
  }
}

}  // namespace

void process_scene(Calibrator& calibrator, std::int32_t& igain, const SceneInput& in,
                   const SceneOutput& out, unsigned threads, double pi, double radeg) {
  check_sizes(in, out);
  const std::size_t n = in.lines.size();
  if (n == 0) return;

  // 1. The gain of every line, in order (throws before anything is written).
  Calibrator settled = calibrator;
  std::int32_t g = igain;
  std::vector<std::int32_t> gains(n);
  for (std::size_t l = 0; l < n; ++l) {
    const std::array<std::int16_t, bands> zero{};
    std::array<float, bands> scratch{};
    settled.calibrate(in.lines[l].slp, in.lines[l].ofs, zero, g, scratch);
    gains[l] = g;
  }
  std::copy(gains.begin(), gains.end(), out.gains.begin());
  const Calibrator start = calibrator;

  // 2. The lines, in contiguous blocks.
  if (threads == 0) threads = std::max(1u, std::thread::hardware_concurrency());
  const std::size_t nt = std::min<std::size_t>(threads, n);
  if (nt == 1) {
    process_lines(start, in, out, 0, n, pi, radeg);
  } else {
    std::vector<std::thread> pool;
    pool.reserve(nt);
    for (std::size_t t = 0; t < nt; ++t) {
      const std::size_t first = n * t / nt, last = n * (t + 1) / nt;
      // A lambda, whose type has no linkage, keeps std::thread's state
      // type out of the library's exported symbols.
      pool.emplace_back(
          [&, first, last] { process_lines(start, in, out, first, last, pi, radeg); });
    }
    for (std::thread& th : pool) th.join();
  }
  calibrator = settled;
  igain = g;
}

}  // namespace czcs
