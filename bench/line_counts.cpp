// SPDX-License-Identifier: BSD-3-Clause
// czcs_line_counts -- runs satang_ on a number of lines, for instruction
// counts with callgrind (a figure that a loaded machine does not move).
//
// Usage: czcs_line_counts MODE TILT ATT LINES
//   MODE   recompute (one radeg bit changes every line), turn (one yaw bit
//          changes every line: a tilted line with an attitude turns its
//          kept vectors, an untilted one is reused), reuse, or floor (just
//          the libm calls a recomputed line needs)
//   ATT    0: no attitude; 1: roll 0.1, pitch -0.05, yaw 0.02
// The count per line is the difference of two runs with different LINES.
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "czcs.h"
#include "czcs.hpp"
#include "libm_trace.hpp"

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: %s recompute|turn|reuse|floor TILT ATT LINES\n", argv[0]);
    return 2;
  }
  const char* mode = argv[1];
  const float tilt = std::strtof(argv[2], nullptr);
  const bool att = std::atoi(argv[3]) != 0;
  const int lines = std::atoi(argv[4]);
  std::array<float, czcs::pixels_per_line> xlat, xlon, senz, sena;
  for (int i = 0; i < czcs::pixels_per_line; ++i) {
    xlat[static_cast<std::size_t>(i)] = static_cast<float>(30.0 + 1.3e-3 * (i - 983));
    xlon[static_cast<std::size_t>(i)] = 0.0f;
  }
  const czcs::Attitude a =
      att ? czcs::Attitude{.roll = 0.1f, .pitch = -0.05f, .yaw = 0.02f} : czcs::Attitude{};
  const double pi = czcs::default_pi, radeg = czcs::default_radeg;
  double sum = 0;
  if (std::strcmp(mode, "floor") == 0) {
    const czcs_bench::Trace t = czcs_bench::trace_line(pi, radeg, tilt, a, xlat.data());
    for (int l = 0; l < lines; ++l) sum += czcs_bench::run_floor(t);
  } else {
    const bool recompute = std::strcmp(mode, "recompute") == 0;
    const bool turn = std::strcmp(mode, "turn") == 0;
    const float yaws[2] = {a.yaw, std::nextafter(a.yaw, 1.0f)};
    const double radegs[2] = {radeg, std::nextafter(radeg, 0.0)};
    for (int l = 0; l < lines; ++l) {
      const float yaw = turn ? yaws[l & 1] : a.yaw;
      const double& rd = recompute ? radegs[l & 1] : radeg;
      satang_(&pi, &rd, &tilt, &a.roll, &a.pitch, &yaw, xlon.data(), xlat.data(), senz.data(),
              sena.data());
      sum += sena[0];
    }
  }
  std::printf("%g\n", sum);
  return 0;
}
