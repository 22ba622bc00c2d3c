// SPDX-License-Identifier: BSD-3-Clause
// The C++ calibrator: decay factors, radiances, the gain across calls,
// errors, and the whole-line entry point.
//
// Expected bits come from the calibration formula evaluated here in
// constexpr single precision on the tabulated decimals: IEEE float
// arithmetic at compile time rounds exactly as at run time.
#include <array>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <vector>

#include "czcs.hpp"
#include "support.hpp"

namespace {

using czcs::Calibrator;
using czcs_test::bits;

// Band 4's sensitivity falls on a straight line from 1 at orbit 6750, and the factor is its
// reciprocal. The subtraction is done in integers, so it adds no rounding. At 39000 the product is
// 32250 * -2.790697e-6, about -0.09, which gives 1 / 0.91.
constexpr float band4_law(std::int32_t n) {
  return 1.0f / (static_cast<float>(n - 6750) * -2.790697e-6f + 1.0f);
}

// The orbit passed in, the orbit the calibrator must report, and the factors of bands 1 to 4. A
// factor is the reciprocal of a sensitivity interpolated between break points: orbit 6750 is 1750
// orbits past 5000, so band 1 has (0.84 - 0.92) / 2000 * 1750 + 0.92 = 0.85 and a factor near
// 1.176. The last case shows that orbits past 39000 are treated as 39000.
struct DecayCase {
  std::int32_t orbit;
  std::int32_t used;
  std::array<float, 4> g;
};

// Break points give t = 0, so r is the break point's sensitivity itself.
const DecayCase decay_cases[] = {
    {1, 1, {1.0f, 1.0f, 1.0f, 1.0f}},
    {5000, 5000, {1.0f / 0.92f, 1.0f / 0.98f, 1.0f / 0.99f, 1.0f}},
    {6750,
     6750,
     {1.0f / ((0.84f - 0.92f) / 2000.0f * 1750.0f + 0.92f),
      1.0f / ((0.97f - 0.98f) / 2000.0f * 1750.0f + 0.98f),
      1.0f / ((0.99f - 0.99f) / 2000.0f * 1750.0f + 0.99f), 1.0f}},
    {6751,
     6751,
     {1.0f / ((0.84f - 0.92f) / 2000.0f * 1751.0f + 0.92f),
      1.0f / ((0.97f - 0.98f) / 2000.0f * 1751.0f + 0.98f),
      1.0f / ((0.99f - 0.99f) / 2000.0f * 1751.0f + 0.99f), band4_law(6751)}},
    {7000, 7000, {1.0f / 0.84f, 1.0f / 0.97f, 1.0f / 0.99f, band4_law(7000)}},
    {20000, 20000, {1.0f / 0.73f, 1.0f / 0.86f, 1.0f / 0.91f, band4_law(20000)}},
    // 39000 closes interval 4: t = s = 19000.
    {39000,
     39000,
     {1.0f / ((0.59f - 0.73f) / 19000.0f * 19000.0f + 0.73f),
      1.0f / ((0.78f - 0.86f) / 19000.0f * 19000.0f + 0.86f),
      1.0f / ((0.84f - 0.91f) / 19000.0f * 19000.0f + 0.91f), 1.0f / 0.91f}},
    {2147483647,
     39000,
     {1.0f / ((0.59f - 0.73f) / 19000.0f * 19000.0f + 0.73f),
      1.0f / ((0.78f - 0.86f) / 19000.0f * 19000.0f + 0.86f),
      1.0f / ((0.84f - 0.91f) / 19000.0f * 19000.0f + 0.91f), 1.0f / 0.91f}},
};

// Comparing bits leaves no tolerance: a calibrator that groups the interpolation differently can
// round differently and fail here.
TEST(Calibrator, DecayFactorsBitExact) {
  for (const DecayCase& c : decay_cases) {
    SCOPED_TRACE(c.orbit);
    const Calibrator cal(c.orbit);
    EXPECT_EQ(cal.orbit(), c.used);
    for (std::size_t j = 0; j < 4; ++j)
      EXPECT_EQ(bits(cal.decay_factors()[j]), bits(c.g[j])) << "band " << j + 1;
  }
}

TEST(Calibrator, DecayFactorsAtTheEndsOfTheIntervals) {
  // Orbit 4999 is the last of interval 1, 5000 the first of interval 2.
  const Calibrator a(4999);
  // Interval 1 runs from orbit 1 to 5000, so its length is 4999 and orbit 4999 is 4998 orbits in.
  // The sensitivity is about 0.920016, which puts the factor just under 1 / 0.92, as the two
  // bounds below require.
  EXPECT_EQ(bits(a.decay_factors()[0]), bits(1.0f / ((0.92f - 1.0f) / 4999.0f * 4998.0f + 1.0f)));
  EXPECT_GT(a.decay_factors()[0], 1.0f);
  EXPECT_LT(a.decay_factors()[0], 1.0f / 0.92f);
  // The factor at 39000 is the reciprocal of the last sensitivity, and
  // band 4's law meets the table there.
  EXPECT_EQ(bits(band4_law(39000)), bits(1.0f / 0.91f));
  // The table above writes these factors as interpolations over the full 19000 orbits. Requiring
  // the plain reciprocals as well shows that dividing and multiplying by 19000 does not move the
  // end point.
  EXPECT_EQ(bits(Calibrator(39000).decay_factors()[0]), bits(1.0f / 0.59f));
  EXPECT_EQ(bits(Calibrator(39000).decay_factors()[1]), bits(1.0f / 0.78f));
  EXPECT_EQ(bits(Calibrator(39000).decay_factors()[2]), bits(1.0f / 0.84f));
  // 13250 orbits past 6750 the sensitivity is about 0.9630, so the factor is about 1.038.
  EXPECT_TRUE(czcs_test::Near3(Calibrator(20000).decay_factors()[3], 1.04));
}

// The message must name both the refused orbit and the accepted range, so a change to its wording
// can break this test.
TEST(Calibrator, OrbitBelowOneIsRefused) {
  for (std::int32_t orbit : {0, -1, std::numeric_limits<std::int32_t>::min()}) {
    try {
      Calibrator c(orbit);
      FAIL() << "no exception for orbit " << orbit;
    } catch (const std::invalid_argument& e) {
      const std::string msg = e.what();
      EXPECT_NE(msg.find(std::to_string(orbit)), std::string::npos) << msg;
      EXPECT_NE(msg.find("1 to 39000"), std::string::npos) << msg;
    }
  }
  // The unchecked form gives not-a-number factors instead.
  const Calibrator unchecked = Calibrator::unchecked(0);
  // The orbit is kept as given, not moved into range as the checked constructor does with orbits
  // above 39000.
  EXPECT_EQ(unchecked.orbit(), 0);
  for (float g : unchecked.decay_factors()) EXPECT_TRUE(std::isnan(g));
}

struct Line {
  std::array<float, 5> slp{};
  std::array<float, 5> ofs{};
};

// Builds a line from the three numbers that matter: band 1's slope, which selects the gain, and
// band 5's slope and offset, which are applied directly. The 7s fill the places the calibrator
// must ignore; one that used them would miss the expected bits.
Line line(float slp1, float slp5, float ofs5) {
  Line l;
  l.slp = {slp1, 7.0f, 7.0f, 7.0f, slp5};
  l.ofs = {7.0f, 7.0f, 7.0f, 7.0f, ofs5};
  return l;
}

// The fill value makes a band left unwritten show up in the comparisons. igain goes in and comes
// back, and c remembers band 1's slope, so the result of a call can depend on the calls before it.
std::array<float, 5> calibrate(Calibrator& c, const Line& l, std::array<std::int16_t, 5> counts,
                               std::int32_t& igain) {
  std::array<float, 5> rad;
  rad.fill(-12345.0f);
  c.calibrate(l.slp, l.ofs, counts, igain, rad);
  return rad;
}

// ((g * rk) * slope) * count + yint, single precision.
constexpr float radiance(float g, float rk, float slope, std::int16_t n, float yint) {
  // The grouping is part of the expected result, since another order of multiplication may change
  // the last bit. For orbit 1, gain 1, band 1 and a count of 100: 1.018 * 0.04452 * 100 + 0.03963
  // = 4.5718.
  return ((g * rk) * slope) * static_cast<float>(n) + yint;
}

// The gain starts at 0, which is not a valid setting, so a result of 1 must come from the slope.
// Band 5 takes no decay factor or gain constant: 0.5 * 100 + 1 = 51. The rounded decimals at the
// end check the formula in radiance() itself.
TEST(Calibrator, RadiancesOfOrbitOneGainOne) {
  Calibrator c(1);
  std::int32_t igain = 0;
  const auto rad = calibrate(c, line(0.04452f, 0.5f, 1.0f), {100, 100, 100, 100, 100}, igain);
  EXPECT_EQ(igain, 1);
  EXPECT_EQ(bits(rad[0]), bits(radiance(1.0f, 1.018f, 0.04452f, 100, 0.03963f)));
  EXPECT_EQ(bits(rad[1]), bits(radiance(1.0f, 0.982f, 0.03103f, 100, 0.05361f)));
  EXPECT_EQ(bits(rad[2]), bits(radiance(1.0f, 0.974f, 0.02467f, 100, 0.08013f)));
  EXPECT_EQ(bits(rad[3]), bits(radiance(1.0f, 1.008f, 0.01136f, 100, 0.01136f)));
  EXPECT_EQ(bits(rad[4]), 0x424c0000u);  // 51 exactly
  const double approx[4] = {4.57, 3.10, 2.48, 1.16};
  for (int b = 0; b < 4; ++b)
    EXPECT_TRUE(czcs_test::Near3(rad[static_cast<std::size_t>(b)], approx[b]));
}

TEST(Calibrator, RadiancesOfOrbit7000GainThree) {
  Calibrator c(7000);
  std::int32_t igain = 0;
  const auto rad = calibrate(c, line(0.02968f, 0.5f, -0.5f), {200, 150, 120, 80, 50}, igain);
  EXPECT_EQ(igain, 3);
  EXPECT_EQ(bits(rad[0]), bits(radiance(1.0f / 0.84f, 1.011f, 0.02968f, 200, 0.03963f)));
  EXPECT_EQ(bits(rad[1]), bits(radiance(1.0f / 0.97f, 0.988f, 0.02032f, 150, 0.06461f)));
  EXPECT_EQ(bits(rad[2]), bits(radiance(1.0f / 0.99f, 0.947f, 0.01643f, 120, 0.09503f)));
  EXPECT_EQ(bits(rad[3]), bits(radiance(band4_law(7000), 1.016f, 0.00741f, 80, 0.01136f)));
  EXPECT_EQ(bits(rad[4]), 0x41c40000u);  // 24.5 exactly
  EXPECT_TRUE(czcs_test::Near3(rad[0], 7.18));
  EXPECT_TRUE(czcs_test::Near3(rad[1], 3.17));
  EXPECT_TRUE(czcs_test::Near3(rad[2], 1.98));
  EXPECT_NEAR(rad[3], 0.61, 0.005);  // known to two digits
}

// Rows of yint are gain settings 1 to 4, columns are bands 1 to 4. A zero count cancels the
// product, so the intercept must come back to the bit whatever the decay at orbit 12345.
TEST(Calibrator, ZeroCountsGiveTheInterceptsAndNegativeCountsSubtract) {
  const float yint[4][4] = {{0.03963f, 0.05361f, 0.08013f, 0.01136f},
                            {0.03963f, 0.05361f, 0.08013f, 0.01136f},
                            {0.03963f, 0.06461f, 0.09503f, 0.01136f},
                            {0.03963f, 0.06361f, 0.09159f, 0.01136f}};
  const float slopes[4] = {0.04452f, 0.03598f, 0.02968f, 0.02113f};
  for (int k = 1; k <= 4; ++k) {
    // A new calibrator for each setting has no slope left over from the previous one.
    Calibrator c(12345);
    std::int32_t igain = 0;
    const auto rad = calibrate(c, line(slopes[k - 1], 0.3f, -2.25f), {0, 0, 0, 0, 0}, igain);
    EXPECT_EQ(igain, k);
    for (int b = 0; b < 4; ++b)
      EXPECT_EQ(bits(rad[static_cast<std::size_t>(b)]), bits(yint[k - 1][b]));
    EXPECT_EQ(bits(rad[4]), bits(-2.25f));
    const auto neg = calibrate(c, line(slopes[k - 1], 0.3f, -2.25f), {-5, -5, -5, -5, -5}, igain);
    for (int b = 0; b < 4; ++b) EXPECT_LT(neg[static_cast<std::size_t>(b)], yint[k - 1][b]);
  }
}

// The gain is looked up from band 1's slope when that slope differs from the last one seen;
// otherwise igain is used as the caller left it. The steps share one calibrator and one igain, so
// their order matters.
TEST(Calibrator, GainFollowsTheBandOneSlope) {
  Calibrator c(1);
  std::int32_t igain = 0;
  const std::array<std::int16_t, 5> n{10, 10, 10, 10, 10};
  // A, B, A: gains 1, 4, 1.
  calibrate(c, line(0.04452f, 1, 0), n, igain);
  EXPECT_EQ(igain, 1);
  calibrate(c, line(0.02113f, 1, 0), n, igain);
  EXPECT_EQ(igain, 4);
  const auto back = calibrate(c, line(0.04452f, 1, 0), n, igain);
  EXPECT_EQ(igain, 1);
  EXPECT_EQ(bits(back[0]), bits(radiance(1.0f, 1.018f, 0.04452f, 10, 0.03963f)));

  // Slope unchanged, the caller's own gain is used and kept.
  igain = 2;
  const auto own = calibrate(c, line(0.04452f, 1, 0), n, igain);
  EXPECT_EQ(igain, 2);
  // The expected slope is gain 2's tabulated 0.03598, not the 0.04452 on the line: the line's
  // slope selects a gain but does not enter the product. The result is about 0.407, where gain 1
  // would give 0.493.
  EXPECT_EQ(bits(own[0]), bits(radiance(1.0f, 1.021f, 0.03598f, 10, 0.03963f)));
  EXPECT_EQ(bits(c.band1_slope()), bits(0.04452f));

  // Slopes 2 to 4 and offsets 1 to 4 change nothing.
  Line other = line(0.04452f, 1, 0);
  // NaN spreads through any sum it enters and -1e30 would swamp a radiance, so equal bits show
  // that none of these values was used.
  other.slp[1] = other.slp[2] = other.slp[3] = -1e30f;
  other.ofs[0] = other.ofs[1] = other.ofs[2] = other.ofs[3] =
      std::numeric_limits<float>::quiet_NaN();
  const auto same = calibrate(c, other, n, igain);
  for (std::size_t b = 0; b < 5; ++b) EXPECT_EQ(bits(same[b]), bits(own[b]));
}

// NaN matches no tabulated slope, so the 3 passed in stays, and its constants give the radiance.
TEST(Calibrator, NanFirstSlopeKeepsTheCallersGain) {
  Calibrator c(1);
  std::int32_t igain = 3;
  const auto rad =
      calibrate(c, line(std::numeric_limits<float>::quiet_NaN(), 1, 0), {1, 1, 1, 1, 1}, igain);
  EXPECT_EQ(igain, 3);
  EXPECT_EQ(bits(rad[0]), bits(radiance(1.0f, 1.011f, 0.02968f, 1, 0.03963f)));
}

TEST(Calibrator, GainOutsideOneToFourIsRefusedAndChangesNothing) {
  Calibrator c(1);
  std::int32_t igain = 1;
  // This valid call makes the calibrator remember 0.04452. Without it, the first call in the loop
  // would look up gain 1 from the slope and would not throw.
  calibrate(c, line(0.04452f, 1, 0), {1, 1, 1, 1, 1}, igain);
  for (std::int32_t bad : {0, 5, -1}) {
    igain = bad;
    std::array<float, 5> rad{};
    rad.fill(-3.0f);
    const Line l = line(0.04452f, 1, 0);  // unchanged slope: the bad gain is used
    EXPECT_THROW(c.calibrate(l.slp, l.ofs, std::array<std::int16_t, 5>{1, 1, 1, 1, 1}, igain, rad),
                 std::invalid_argument);
    EXPECT_EQ(igain, bad);
    EXPECT_EQ(bits(rad[0]), bits(-3.0f));
    // No winner for a slope far from all: the bad gain stays, and the
    // remembered slope is not changed by a refused call.
    const Line far = line(1e6f, 1, 0);
    EXPECT_THROW(
        c.calibrate(far.slp, far.ofs, std::array<std::int16_t, 5>{1, 1, 1, 1, 1}, igain, rad),
        std::invalid_argument);
    // If a refused call stored 1e6, the next round's 0.04452 would count as a new slope, select
    // gain 1 and not throw.
    EXPECT_EQ(bits(c.band1_slope()), bits(0.04452f));
  }
  try {
    igain = 9;
    const Line l = line(0.04452f, 1, 0);
    std::array<float, 5> rad{};
    c.calibrate(l.slp, l.ofs, std::array<std::int16_t, 5>{1, 1, 1, 1, 1}, igain, rad);
    FAIL() << "a gain of 9 was not refused";
  } catch (const std::invalid_argument& e) {
    EXPECT_NE(std::string(e.what()).find("gain setting 9"), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find("1 to 4"), std::string::npos) << e.what();
  }
}

// The unchecked form reports trouble through the values alone. Bands 1 to 4 need a gain and a
// decay factor and become NaN; band 5 needs neither and still gives 0.5 * 100 + 1 = 51.
TEST(Calibrator, UncheckedPathGivesNanForBadGainOrOrbit) {
  const float slp[5] = {1e6f, 0, 0, 0, 0.5f};
  const float ofs[5] = {0, 0, 0, 0, 1.0f};
  const std::int16_t n[5] = {100, 100, 100, 100, 100};
  float rad[5];
  Calibrator good = Calibrator::unchecked(1);
  std::int32_t igain = 5;
  good.calibrate_unchecked(slp, ofs, n, igain, rad);
  for (int b = 0; b < 4; ++b) EXPECT_TRUE(std::isnan(rad[b]));
  EXPECT_EQ(bits(rad[4]), 0x424c0000u);

  Calibrator bad_orbit = Calibrator::unchecked(-3);
  const float slp1[5] = {0.04452f, 0, 0, 0, 0.5f};
  igain = 0;
  bad_orbit.calibrate_unchecked(slp1, ofs, n, igain, rad);
  // The gain lookup does not depend on the orbit, so igain is still updated.
  EXPECT_EQ(igain, 1);
  for (int b = 0; b < 4; ++b) EXPECT_TRUE(std::isnan(rad[b]));
  EXPECT_EQ(bits(rad[4]), 0x424c0000u);
}

// Pseudo-random counts over the whole 16-bit range.
std::vector<std::int16_t> counts(std::size_t npix, std::uint32_t seed) {
  std::vector<std::int16_t> v(npix * 5);
  for (auto& x : v) {
    // Unsigned arithmetic wraps by definition, so a seed gives the same counts on every run. The
    // upper 16 bits are taken because the low bits of such a generator repeat after short periods.
    seed = seed * 1664525u + 1013904223u;
    x = static_cast<std::int16_t>(seed >> 16);
  }
  return v;
}

// Both calibrators go through three lines: the first slope sets gain 2, the second repeats it, the
// third moves to gain 3. The gain and the remembered slope must therefore carry over between
// whole-line calls as they do between single pixels.
TEST(Calibrator, WholeLineEqualsPixelByPixel) {
  for (std::int32_t orbit : {1, 6751, 39000}) {
    for (std::size_t npix : {std::size_t{1968}, std::size_t{7}, std::size_t{1}}) {
      const auto n =
          counts(npix, static_cast<std::uint32_t>(orbit) + static_cast<std::uint32_t>(npix));
      Calibrator per_pixel(orbit), whole(orbit);
      std::int32_t g1 = 0, g2 = 0;
      // The different starting values make a radiance that neither path writes fail the comparison
      // on the first line.
      std::vector<float> r1(n.size()), r2(n.size(), -1.0f);
      for (float s1 : {0.03598f, 0.03598f, 0.02968f}) {
        const Line l = line(s1, 0.0171f, -3.7f);
        for (std::size_t p = 0; p < npix; ++p) {
          // Counts and radiances are stored pixel by pixel, five bands together, so pixel p starts
          // at 5 * p.
          per_pixel.calibrate(l.slp, l.ofs, std::span<const std::int16_t, 5>(n.data() + 5 * p, 5),
                              g1, std::span<float, 5>(r1.data() + 5 * p, 5));
        }
        whole.calibrate_pixels(l.slp, l.ofs, n, g2, r2);
        EXPECT_EQ(g1, g2);
        for (std::size_t i = 0; i < n.size(); ++i)
          ASSERT_EQ(czcs_test::value_bits(r1[i]), czcs_test::value_bits(r2[i])) << "value " << i;
      }
    }
  }
}

// Gain and slope are valid, which leaves the sizes as the reason to throw. First the output is one
// value short of the input.
TEST(Calibrator, WholeLineRefusesMismatchedSizes) {
  Calibrator c(1);
  std::int32_t igain = 1;
  const Line l = line(0.04452f, 1, 0);
  std::vector<std::int16_t> n(10);
  std::vector<float> r(9);
  EXPECT_THROW(c.calibrate_pixels(l.slp, l.ofs, n, igain, r), std::invalid_argument);
  // Here the sizes agree, but 7 values do not make whole pixels of five bands.
  std::vector<std::int16_t> n7(7);
  std::vector<float> r7(7);
  EXPECT_THROW(c.calibrate_pixels(l.slp, l.ofs, n7, igain, r7), std::invalid_argument);
}

}  // namespace
