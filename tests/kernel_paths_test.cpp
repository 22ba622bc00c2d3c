// SPDX-License-Identifier: BSD-3-Clause
// The azimuth kernel as compiled for the baseline instruction set and for
// AVX2, against the literal reading of the formulas (tests/reference/)
// pixel by pixel and against each other, on runs of every length (full vectors and the last few lanes) and
// on the values where one lane could go astray: near nadir (at, inside
// and outside the threshold, not a number), cosines of the cosine rule
// beyond +-1, look azimuths at the 180-degree side and at pi, the wrap,
// and not-a-number pi, track angle and latitudes.
#include <cmath>
#include <cstddef>
#include <limits>
#include <random>
#include <vector>

#include "czcs.hpp"
#include "geometry/angle_runs.hpp"
#include "geometry/kernels.hpp"
#include "reference/reading.hpp"
#include "support.hpp"

namespace {

using czcs::detail::LineFrame;
using czcs_test::value_bits;

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double threshold = czcs::detail::nadir_threshold;

// The azimuth of one pixel, degrees, as stored, by the literal reading.
float formula(const LineFrame& f, double rpsi, double rth, double srth, double crth, float xlat) {
  return static_cast<float>(
      reading::azimuth(f.pi, f.radeg, f.delta, f.sin_rlats, rpsi, rth, srth, crth, xlat));
}

struct PixelRunData {
  LineFrame frame;
  std::vector<double> rpsi, rth, srth, crth;
  std::vector<float> senz, xlat;
  czcs::detail::PixelRun pixels() const {
    return {rpsi.data(), rth.data(), srth.data(), crth.data(), senz.data()};
  }
};

// Runs of random length with the values above mixed in.
class Runs {
 public:
  PixelRunData next() {
    PixelRunData r;
    r.frame = {pick(0.9) ? czcs::default_pi : pick(0.5) ? nan : 3.0, czcs::default_radeg,
               pick(0.97) ? uniform(-1.6, 1.6) : nan, uniform(-1.0, 1.0)};
    const std::size_t n = std::uniform_int_distribution<std::size_t>(1, czcs::detail::azimuth_chunk)(rng_);
    for (std::size_t k = 0; k < n; ++k) {
      const double rth = earth_central_angle();
      const bool off_nadir = std::fabs(rth) > threshold;
      r.rth.push_back(rth);
      // sin and cos of rth off nadir (sometimes scaled, so that the cosine
      // rule leaves [-1, 1]), 0 within the threshold, as the table keeps them.
      const double scale = pick(0.8) ? 1.0 : uniform(0.0, 2.0);
      r.srth.push_back(off_nadir ? std::sin(rth) * scale : 0.0);
      r.crth.push_back(off_nadir ? std::cos(rth) : 0.0);
      r.rpsi.push_back(look_azimuth(r.frame));
      r.senz.push_back(static_cast<float>(uniform(0.0, 90.0)));
      r.xlat.push_back(pick(0.98) ? static_cast<float>(uniform(-90.0, 90.0))
                                  : std::numeric_limits<float>::quiet_NaN());
    }
    return r;
  }

 private:
  bool pick(double p) { return std::bernoulli_distribution(p)(rng_); }
  double uniform(double a, double b) { return std::uniform_real_distribution<double>(a, b)(rng_); }
  double earth_central_angle() {
    switch (std::uniform_int_distribution<int>(0, 9)(rng_)) {
      case 0: return 0.0;
      case 1: return pick(0.5) ? threshold : -threshold;
      case 2: return std::nextafter(threshold, pick(0.5) ? 0.0 : 1.0);
      case 3: return pick(0.5) ? nan : std::numeric_limits<double>::infinity();
      default: return uniform(-0.3, 1.6);
    }
  }
  double look_azimuth(const LineFrame& f) {
    switch (std::uniform_int_distribution<int>(0, 8)(rng_)) {
      case 0: return f.pi;
      case 1: return nan;
      case 2: return ulps_from(180.0 / f.radeg + f.delta, 8);  // rpsip * radeg near 180
      case 3: return ulps_from(f.delta - f.pi, 300);            // the same, wrapped
      default: return uniform(-1.0, 7.5);
    }
  }
  // x moved by up to m units in the last place either way.
  double ulps_from(double x, int m) {
    for (int s = std::uniform_int_distribution<int>(-m, m)(rng_); s != 0; s += s > 0 ? -1 : 1)
      x = std::nextafter(x, s > 0 ? 10.0 : -10.0);
    return x;
  }
  std::mt19937_64 rng_{20261221};
};

constexpr int runs = 3000;

TEST(AzimuthKernel, BaselineFollowsTheFormulasPixelByPixel) {
  Runs gen;
  int near_nadir = 0, clamped = 0;
  for (int i = 0; i < runs; ++i) {
    const PixelRunData r = gen.next();
    const std::size_t n = r.rpsi.size();
    std::vector<float> senz(n), sena(n);
    czcs::detail::angle_run_baseline(r.frame, r.pixels(), r.xlat.data(), senz.data(), sena.data(), n);
    for (std::size_t k = 0; k < n; ++k) {
      const float want = formula(r.frame, r.rpsi[k], r.rth[k], r.srth[k], r.crth[k], r.xlat[k]);
      ASSERT_EQ(value_bits(sena[k]), value_bits(want))
          << "run " << i << " of " << n << ", pixel " << k << ": rpsi " << r.rpsi[k] << " rth "
          << r.rth[k] << " delta " << r.frame.delta << " pi " << r.frame.pi;
      ASSERT_EQ(value_bits(senz[k]), value_bits(r.senz[k]));
      near_nadir += !(std::fabs(r.rth[k]) > threshold);
      clamped += sena[k] == 0.0f || sena[k] == 180.0f || sena[k] == 360.0f;
    }
  }
  EXPECT_GT(near_nadir, 1000);
  EXPECT_GT(clamped, 1000);
}

TEST(AzimuthKernel, Avx2GivesTheBaselineBits) {
  if (!czcs::detail::avx2_available()) GTEST_SKIP() << "this processor has no AVX2";
  ASSERT_EQ(czcs::detail::angle_run_for_this_cpu(), czcs::detail::angle_run_avx2);
  Runs gen;
  for (int i = 0; i < runs; ++i) {
    const PixelRunData r = gen.next();
    const std::size_t n = r.rpsi.size();
    std::vector<float> senz(n), sena(n), senz2(n), sena2(n);
    czcs::detail::angle_run_baseline(r.frame, r.pixels(), r.xlat.data(), senz.data(), sena.data(), n);
    czcs::detail::angle_run_avx2(r.frame, r.pixels(), r.xlat.data(), senz2.data(), sena2.data(), n);
    for (std::size_t k = 0; k < n; ++k) {
      ASSERT_EQ(value_bits(sena2[k]), value_bits(sena[k])) << "run " << i << " of " << n << ", pixel " << k;
      ASSERT_EQ(value_bits(senz2[k]), value_bits(senz[k]));
    }
  }
}

}  // namespace
