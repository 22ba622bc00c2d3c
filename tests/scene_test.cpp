// SPDX-License-Identifier: BSD-3-Clause
// A whole scene over threads: identical to the per-call paths for any
// number of threads.
#include <cmath>
#include <algorithm>
#include <array>
#include <cstdint>
#include <stdexcept>
#include <vector>

#include "czcs.h"
#include "czcs.hpp"
#include "support.hpp"

namespace {

using czcs_test::bits;
constexpr std::size_t npix = czcs::pixels_per_line;

struct Scene {
  std::vector<czcs::LineParameters> lines;
  std::vector<float> xlat;
  std::vector<std::int16_t> counts;
};

// Lines in runs of steady tilt and attitude, with the band-1 slope
// changing now and then (gain changes, one slope with no winner).
Scene make_scene(std::size_t n) {
  Scene s;
  std::uint32_t seed = 7;
  auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
  const float slopes[] = {0.03598f, 0.03598f, 0.02113f, 1e6f, 0.04452f};
  for (std::size_t l = 0; l < n; ++l) {
    czcs::LineParameters p;
    p.tilt = (l / 5) % 3 == 0 ? 20.0f : (l / 5) % 3 == 1 ? 0.0f : -20.0f;
    p.att = {.roll = 0.1f * static_cast<float>(l / 7), .pitch = -0.05f, .yaw = 0.0f};
    p.slp = {slopes[(l / 4) % 5], 0, 0, 0, 0.0148f};
    p.ofs = {0, 0, 0, 0, 1.2f};
    s.lines.push_back(p);
    for (std::size_t i = 0; i < npix; ++i)
      s.xlat.push_back(static_cast<float>(25.0 + 0.0075 * static_cast<double>(l) +
                                          1.3e-3 * (static_cast<double>(i) - 983.0)));
    for (std::size_t i = 0; i < npix * 5; ++i)
      s.counts.push_back(static_cast<std::int16_t>(next() >> 22));
  }
  return s;
}

struct Result {
  std::vector<float> rad, senz, sena;
  std::vector<std::int32_t> gains;
  std::int32_t igain;
};

Result run(const Scene& s, unsigned threads) {
  const std::size_t n = s.lines.size();
  Result r{std::vector<float>(n * npix * 5), std::vector<float>(n * npix),
           std::vector<float>(n * npix), std::vector<std::int32_t>(n), 2};
  czcs::Calibrator cal(9000);
  czcs::process_scene(cal, r.igain, {s.lines, s.xlat, s.counts}, {r.rad, r.senz, r.sena, r.gains},
                      threads);
  return r;
}

template <class T>
void expect_same_bits(const std::vector<T>& a, const std::vector<T>& b, const char* what) {
  ASSERT_EQ(a.size(), b.size());
  for (std::size_t i = 0; i < a.size(); ++i)
    ASSERT_EQ(czcs_test::value_bits(a[i]), czcs_test::value_bits(b[i])) << what << " " << i;
}
void expect_same_bits(const std::vector<std::int32_t>& a, const std::vector<std::int32_t>& b,
                      const char* what) {
  EXPECT_EQ(a, b) << what;
}

TEST(Scene, SameBitsForAnyNumberOfThreadsAndAsPerCall) {
  const Scene s = make_scene(37);
  // Reference: one calibrator pixel by pixel, satang_ line by line.
  Result ref{std::vector<float>(37 * npix * 5), std::vector<float>(37 * npix),
             std::vector<float>(37 * npix), std::vector<std::int32_t>(37), 2};
  czcs::Calibrator cal(9000);
  for (std::size_t l = 0; l < 37; ++l) {
    const czcs::LineParameters& p = s.lines[l];
    for (std::size_t i = 0; i < npix; ++i) {
      cal.calibrate(p.slp, p.ofs,
                    std::span<const std::int16_t, 5>(&s.counts[(l * npix + i) * 5], 5), ref.igain,
                    std::span<float, 5>(&ref.rad[(l * npix + i) * 5], 5));
    }
    ref.gains[l] = ref.igain;
    const double pi = czcs::default_pi, radeg = czcs::default_radeg;
    const float* x = &s.xlat[l * npix];
    satang_(&pi, &radeg, &p.tilt, &p.att.roll, &p.att.pitch, &p.att.yaw, x, x, &ref.senz[l * npix],
            &ref.sena[l * npix]);
  }
  EXPECT_NE(ref.gains.front(), ref.gains[9]);  // the scene does change gain
  for (unsigned threads : {1u, 2u, 3u, 7u, 0u}) {
    SCOPED_TRACE(threads);
    const Result r = run(s, threads);
    expect_same_bits(r.rad, ref.rad, "rad");
    expect_same_bits(r.senz, ref.senz, "senz");
    expect_same_bits(r.sena, ref.sena, "sena");
    expect_same_bits(r.gains, ref.gains, "gains");
    EXPECT_EQ(r.igain, ref.igain);
  }
}

TEST(Scene, WrongSizesAndBadGainAreRefused) {
  const Scene s = make_scene(2);
  std::vector<float> rad(2 * npix * 5), senz(2 * npix), sena(2 * npix - 1);
  std::vector<std::int32_t> gains(2);
  czcs::Calibrator cal(1);
  std::int32_t igain = 0;
  // A calibrator that has identified a gain, so that a change shows.
  {
    std::array<float, 5> r1{};
    cal.calibrate(s.lines[0].slp, s.lines[0].ofs, std::array<std::int16_t, 5>{}, igain, r1);
  }
  const std::int32_t gain_before = igain;
  const float slope_before = cal.band1_slope();
  std::fill(rad.begin(), rad.end(), -1.0f);
  std::fill(senz.begin(), senz.end(), -2.0f);
  std::fill(gains.begin(), gains.end(), -3);
  for (int threads : {1, 2}) {
    try {
      czcs::process_scene(cal, igain, {s.lines, s.xlat, s.counts}, {rad, senz, sena, gains},
                          static_cast<unsigned>(threads));
      FAIL() << "a scene with a short sena was not refused";
    } catch (const std::invalid_argument& e) {
      EXPECT_NE(std::string(e.what()).find("sena"), std::string::npos) << e.what();
    }
    // Refused: nothing written, the gain and the calibrator as they were.
    EXPECT_EQ(igain, gain_before);
    EXPECT_EQ(bits(cal.band1_slope()), bits(slope_before));
    for (float v : rad) ASSERT_EQ(bits(v), bits(-1.0f));
    for (float v : senz) ASSERT_EQ(bits(v), bits(-2.0f));
    for (std::int32_t g : gains) ASSERT_EQ(g, -3);
  }
  igain = 0;
  cal = czcs::Calibrator(1);
  // A first line whose slope has no winner and a gain variable of 0.
  Scene bad = make_scene(1);
  bad.lines[0].slp[0] = std::nanf("");
  std::vector<float> r1(npix * 5, -1.0f), z1(npix), a1(npix);
  std::vector<std::int32_t> g1(1);
  EXPECT_THROW(
      czcs::process_scene(cal, igain, {bad.lines, bad.xlat, bad.counts}, {r1, z1, a1, g1}, 2),
      std::invalid_argument);
  EXPECT_EQ(bits(r1[0]), bits(-1.0f));
  EXPECT_EQ(igain, 0);
}

// A scene started from a calibrator that is not fresh: it remembers a
// band-1 slope, and the caller's gain variable holds a gain that slope
// would not identify.  The lines must follow the gain variable exactly as
// the same calibrator calibrating pixel after pixel does: a line whose
// slope equals the remembered one keeps the caller's gain, whichever block
// of whichever thread it falls in.
struct UsedStart {
  const char* name;
  float remembered;             // the band-1 slope of the line before the scene
  std::int32_t igain;           // the caller's gain variable going in
  std::vector<float> slopes;    // the scene's band-1 slopes, a run of lines each
};

class SceneFromAUsedCalibrator : public ::testing::TestWithParam<UsedStart> {};

TEST_P(SceneFromAUsedCalibrator, FollowsTheGainVariableAsPixelByPixel) {
  const UsedStart& c = GetParam();
  const std::size_t n = 3 * c.slopes.size();
  Scene s = make_scene(n);
  for (std::size_t l = 0; l < n; ++l) s.lines[l].slp[0] = c.slopes[l / 3];
  auto used = [&] {
    czcs::Calibrator cal(21000);
    std::int32_t g = 1;
    const std::array<float, 5> slp{c.remembered, 0, 0, 0, 0.0148f}, ofs{0, 0, 0, 0, 1.2f};
    std::array<float, 5> r{};
    cal.calibrate(slp, ofs, std::array<std::int16_t, 5>{}, g, r);
    return cal;
  };
  czcs::Calibrator ref_cal = used();
  std::int32_t ref_igain = c.igain;
  std::vector<float> ref(n * npix * 5);
  std::vector<std::int32_t> ref_gains(n);
  for (std::size_t l = 0; l < n; ++l) {
    for (std::size_t i = 0; i < npix; ++i)
      ref_cal.calibrate(s.lines[l].slp, s.lines[l].ofs,
                        std::span<const std::int16_t, 5>(&s.counts[(l * npix + i) * 5], 5),
                        ref_igain, std::span<float, 5>(&ref[(l * npix + i) * 5], 5));
    ref_gains[l] = ref_igain;
  }
  EXPECT_EQ(ref_gains.front(), c.igain);  // the caller's gain is used: no identification
  for (unsigned threads : {1u, 2u, 3u, 0u}) {
    SCOPED_TRACE(threads);
    czcs::Calibrator cal = used();
    std::int32_t igain = c.igain;
    std::vector<float> rad(n * npix * 5);
    std::vector<std::int32_t> gains(n);
    czcs::calibrate_scene(cal, igain, s.lines, s.counts, rad, gains, threads);
    expect_same_bits(rad, ref, "rad");
    expect_same_bits(gains, ref_gains, "gains");
    EXPECT_EQ(igain, ref_igain);
    EXPECT_EQ(bits(cal.band1_slope()), bits(ref_cal.band1_slope()));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Scene, SceneFromAUsedCalibrator,
    ::testing::Values(
        // Gain 3 in the variable over a remembered slope of gain 2, then a change to gain 4.
        UsedStart{"Gain3OverARememberedGain2", 0.03598f, 3, {0.03598f, 0.03598f, 0.02113f, 0.02113f}},
        // The remembered slope comes back after a change: identified again.
        UsedStart{"TheRememberedSlopeComesBack", 0.02113f, 1, {0.02113f, 0.03598f, 0.02113f, 0.02113f}},
        // Slopes of no winner carry the caller's gain, then one identifies.
        UsedStart{"SlopesOfNoWinnerCarryTheCallersGain", 0.04452f, 4, {0.04452f, 1e6f, 1e6f, 0.02968f}}),
    [](const ::testing::TestParamInfo<UsedStart>& p) { return std::string(p.param.name); });

}  // namespace
