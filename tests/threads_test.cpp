// SPDX-License-Identifier: BSD-3-Clause
// Several threads at once, each with its own C++ objects, and satang_
// called from several threads at once: results identical to one thread.
// Run under ThreadSanitizer by the tsan preset.
#include <array>
#include <cmath>
#include <thread>
#include <vector>

#include "czcs.h"
#include "czcs.hpp"
#include "support.hpp"

namespace {

using czcs_test::bits;
constexpr std::size_t npix = czcs::pixels_per_line;
// The count divides evenly among the test's six threads, so each one handles four lines.
constexpr int nlines = 24;

struct LineIn {
  float tilt;
  czcs::Attitude att;
  std::array<float, npix> xlat;
  std::vector<std::int16_t> counts;
};

struct LineOut {
  std::array<float, npix> senz{}, sena{}, senz_c{}, sena_c{};
  // Sized up front to match counts, five values per pixel, since work() passes it on without
  // resizing.
  std::vector<float> rad = std::vector<float>(npix * 5);
  std::int32_t gain = 0;
};

std::vector<LineIn> make_lines() {
  std::vector<LineIn> v(nlines);
  for (int l = 0; l < nlines; ++l) {
    LineIn& in = v[static_cast<std::size_t>(l)];
    in.tilt = (l % 3 == 0) ? 20.0f : (l % 3 == 1) ? 0.0f : -20.0f;
    in.att = {.roll = 0.05f * static_cast<float>(l % 4), .pitch = -0.1f, .yaw = 0.0f};
    for (std::size_t i = 0; i < npix; ++i)
      in.xlat[i] = static_cast<float>(-40.0 + 3.0 * l + 1.3e-3 * (static_cast<double>(i) - 983.0));
    in.counts.resize(npix * 5);
    // The modulus keeps counts in 0..299, within int16_t; for example l = 1, i = 10 gives 317 %
    // 300 = 17.
    for (std::size_t i = 0; i < in.counts.size(); ++i)
      in.counts[i] = static_cast<std::int16_t>((i * 31 + static_cast<std::size_t>(l) * 7) % 300);
  }
  return v;
}

// Lines first..last (step) with this thread's own objects.
void work(const std::vector<LineIn>& in, std::vector<LineOut>& out, int first, int step) {
  czcs::ScanGeometry geometry;
  czcs::Calibrator cal(15000);
  const std::array<float, 5> slp{0.02968f, 0, 0, 0, 0.02f}, ofs{0, 0, 0, 0, -1.0f};
  const double pi = czcs::default_pi, radeg = czcs::default_radeg;
  std::int32_t igain = 0;  // the thread's gain variable, carried from line to line
  for (int l = first; l < nlines; l += step) {
    const LineIn& i = in[static_cast<std::size_t>(l)];
    LineOut& o = out[static_cast<std::size_t>(l)];
    geometry.angles(pi, radeg, i.tilt, i.att, i.xlat, o.senz, o.sena);
    // satang_ takes every argument by address, and xlat fills two of its array inputs. Its outputs
    // go to separate arrays so the test can compare them with those of geometry.angles.
    satang_(&pi, &radeg, &i.tilt, &i.att.roll, &i.att.pitch, &i.att.yaw, i.xlat.data(),
            i.xlat.data(), o.senz_c.data(), o.sena_c.data());
    cal.calibrate_pixels(slp, ofs, i.counts, igain, o.rad);
    o.gain = igain;
  }
}

TEST(Threads, OwnObjectsAndSatangFromManyThreadsGiveOneThreadsBits) {
  const std::vector<LineIn> in = make_lines();
  // Both vectors get their full size before any thread starts. Threads then write to disjoint
  // elements without a lock, and nothing may resize multi while they run.
  std::vector<LineOut> single(nlines), multi(nlines);
  work(in, single, 0, 1);
  std::vector<std::thread> pool;
  const int nthreads = 6;
  // Thread t starts at line t and steps by nthreads, so each line has exactly one writer.
  // std::thread copies its arguments, hence the reference wrappers.
  for (int t = 0; t < nthreads; ++t)
    pool.emplace_back(work, std::cref(in), std::ref(multi), t, nthreads);
  // Joining must come before the comparisons, which read what the threads wrote.
  for (auto& th : pool) th.join();
  for (int l = 0; l < nlines; ++l) {
    const LineOut &a = single[static_cast<std::size_t>(l)], &b = multi[static_cast<std::size_t>(l)];
    EXPECT_EQ(a.gain, b.gain);
    for (std::size_t i = 0; i < npix; ++i) {
      ASSERT_EQ(czcs_test::value_bits(a.senz[i]), czcs_test::value_bits(b.senz[i]))
          << l << " " << i;
      ASSERT_EQ(czcs_test::value_bits(a.sena[i]), czcs_test::value_bits(b.sena[i]))
          << l << " " << i;
      // Ties the satang_ results to the class results within the single-threaded run; the next two
      // checks hold the threaded satang_ output to that same reference.
      ASSERT_EQ(czcs_test::value_bits(a.senz_c[i]), czcs_test::value_bits(a.senz[i]))
          << l << " " << i;
      ASSERT_EQ(czcs_test::value_bits(b.senz_c[i]), czcs_test::value_bits(a.senz[i]))
          << l << " " << i;
      ASSERT_EQ(czcs_test::value_bits(b.sena_c[i]), czcs_test::value_bits(a.sena[i]))
          << l << " " << i;
    }
    for (std::size_t i = 0; i < a.rad.size(); ++i)
      ASSERT_EQ(czcs_test::value_bits(a.rad[i]), czcs_test::value_bits(b.rad[i]));
  }
}

}  // namespace
