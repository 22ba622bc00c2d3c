// SPDX-License-Identifier: BSD-3-Clause
// No per-call path allocates: operator new is counted in this binary.
#include <atomic>
#include <cstdlib>
#include <new>
#include <vector>

#include "czcs.h"
#include "czcs.hpp"
#include "support.hpp"

namespace {
// It is never reset and freeing does not lower it, so only the difference between two loads has a
// meaning.
std::atomic<long> allocations{0};
}

// Replaces the global operator for the whole binary, the default new[] included, since that
// forwards here. malloc(0) may return null, which would look like a failure, so a request of 0
// asks for 1 byte.
void* operator new(std::size_t n) {
  ++allocations;
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

TEST(NoAllocation, PerCallPaths) {
  static float xlat[1968], xlon[1968], senz[1968], sena[1968];
  for (float& x : xlat) x = 30.0f;
  static std::int16_t counts[1968 * 5];
  static float rad[1968 * 5];
  const float slp[5] = {0.03598f, 0, 0, 0, 0.5f}, ofs[5] = {0, 0, 0, 0, 1};
  const double pi = czcs::default_pi, radeg = czcs::default_radeg, radrat = czcs::radius_ratio;
  const double inc = czcs::orbit_plane_angle, xnu = 3.0;
  float tilt = 20.0f, att = 0.1f;
  std::int32_t iorb = 1, igain = 0;
  czcs::Calibrator cal(1);
  static czcs::ScanGeometry geometry;
  // Warm up: the first call of a thread sets up its thread-local storage.
  satang_(&pi, &radeg, &tilt, &att, &att, &att, xlon, xlat, senz, sena);
  // Read after cal, geometry and the warm-up call, so whatever their setup allocates is left out
  // of the difference.
  const long before = allocations.load();
  for (int line = 0; line < 3; ++line) {
    tilt = line == 1 ? -20.0f : 20.0f;
    satang_(&pi, &radeg, &tilt, &att, &att, &att, xlon, xlat, senz, sena);
    czcs::scan_line_angles(pi, radeg, tilt, {}, xlat, senz, sena);
    geometry.angles(pi, radeg, tilt, {}, xlat, senz, sena);
    for (int i = 0; i < 1968; ++i) czcscal_(&iorb, slp, ofs, counts + 5 * i, &igain, rad + 5 * i);
    cal.calibrate_pixels(slp, ofs, counts, igain, rad);
    double a, b, c, ylats, xlons;
    czsuba_(&radeg, &radrat, &tilt, &xnu, &att, &att, &att, &a, &b, &c);
    subsat_(&pi, &radeg, xlat, xlon, &inc, &radrat, &tilt, &xnu, &att, &att, &att, &ylats, &xlons);
    float s1 = 0.03f;
    gain_(&s1, czcs::builtin_slope_table().data(), &igain);
  }
  // No assertion stands between the two loads, because gtest itself could allocate and be counted.
  EXPECT_EQ(allocations.load() - before, 0);
  // The counter does count.
  auto* v = new std::vector<int>(3);
  delete v;
  EXPECT_GT(allocations.load() - before, 0);
}

}  // namespace
