// SPDX-License-Identifier: BSD-3-Clause
// Sub-satellite latitude: subsat_ and czcs::subsatellite_latitude.
#include <cmath>
#include <limits>

#include "czcs.h"
#include "czcs.hpp"
#include "geometry/kernels.hpp"
#include "support.hpp"

namespace {

using czcs_test::bits;
using czcs_test::Near3;
using czcs_test::radeg;

constexpr double rr = 1.149733458764503;
constexpr double xinclp = 9.279999732971191;
constexpr double xnu_ref = -0.3999999910593033;

double subsat(float tilt, float xlat, double xnu = xnu_ref, double pi = czcs_test::pi,
              float xlon = 0.0f, double* xlons = nullptr) {
  const double rd = radeg, inc = xinclp, rat = rr;
  const float zero = 0.0f;
  double ylats = -999.0, spare = 1234.5;
  subsat_(&pi, &rd, &xlat, &xlon, &inc, &rat, &tilt, &xnu, &zero, &zero, &zero, &ylats,
          xlons ? xlons : &spare);
  return ylats;
}

TEST(SubsatelliteLatitude, RootsChosenByTheSignOfTheTilt) {
  EXPECT_TRUE(Near3(subsat(20.0f, 30.0f), 26.9));   // smaller root
  EXPECT_TRUE(Near3(subsat(-20.0f, 30.0f), 33.1));  // larger root
  // Untilted: the discriminant is within 1e-16 of zero, the double root.
  // The reference pixel lies 0.06 degrees across a track inclined about
  // 10.7 degrees from the meridian: the sub-satellite point is about
  // 0.011 degrees north of it.
  const double flat = subsat(0.0f, 30.0f);
  EXPECT_GT(flat, 30.005);
  EXPECT_LT(flat, 30.02);
  EXPECT_EQ(bits(subsat(-0.0f, 30.0f)), bits(flat));
  // No real root: answered with the double root, not a failure.
  const double polar = subsat(20.0f, 85.0f);
  EXPECT_FALSE(std::isnan(polar));
  EXPECT_TRUE(Near3(polar, 84.2));
}

TEST(SubsatelliteLatitude, NadirViewGivesThePixelsOwnLatitude) {
  EXPECT_LT(std::fabs(subsat(0.0f, 37.5f, 0.0) - 37.5), 1e-12);
}

TEST(SubsatelliteLatitude, UnreadArgumentsChangeNothing) {
  const double plain = subsat(20.0f, 30.0f);
  double xlons = -77.25;
  const double odd =
      subsat(20.0f, 30.0f, xnu_ref, std::nan(""), std::numeric_limits<float>::quiet_NaN(), &xlons);
  EXPECT_EQ(bits(odd), bits(plain));
  EXPECT_EQ(bits(xlons), bits(-77.25));
  EXPECT_EQ(bits(czcs::subsatellite_latitude(radeg, 30.0f, xinclp, rr, 20.0f, xnu_ref, {})),
            bits(plain));
}

TEST(SubsatelliteLatitude, NotANumberCases) {
  EXPECT_TRUE(std::isnan(subsat(20.0f, std::numeric_limits<float>::quiet_NaN())));
  EXPECT_TRUE(std::isnan(subsat(std::numeric_limits<float>::quiet_NaN(), 30.0f)));
  EXPECT_TRUE(std::isnan(subsat(0.0f, 30.0f, 61.0)));  // the Earth is missed
  EXPECT_TRUE(std::isnan(subsat(20.0f, 30.0f, std::nan(""))));
}

TEST(SubsatelliteLatitude, DiscriminantThreshold) {
  // The root step on its own, with a discriminant exactly at and just
  // above the threshold 1e-10 (a float, widened).
  constexpr double threshold = 1.000000013351432e-10;
  static_assert(std::bit_cast<std::uint64_t>(threshold) == 0x3ddb7cdfe0000000u);
  static_assert(static_cast<double>(1e-10f) == threshold);
  const double L = 0.5, Q = 0.75;
  EXPECT_EQ(bits(czcs::detail::subsat_root(L, Q, threshold, 20.0f)), bits(L / Q));
  EXPECT_EQ(bits(czcs::detail::subsat_root(L, Q, threshold, -20.0f)), bits(L / Q));
  EXPECT_EQ(bits(czcs::detail::subsat_root(L, Q, -1.0, 20.0f)), bits(L / Q));
  const double above = std::nextafter(threshold, 1.0);
  const double xp = std::sqrt(above);  // about 1e-5, correctly rounded
  EXPECT_EQ(bits(czcs::detail::subsat_root(L, Q, above, 20.0f)), bits((L - xp) / Q));
  EXPECT_EQ(bits(czcs::detail::subsat_root(L, Q, above, -20.0f)), bits((xp + L) / Q));
  EXPECT_EQ(bits(czcs::detail::subsat_root(L, Q, above, -0.0f)), bits((L - xp) / Q));
  // A NaN discriminant is not above the threshold.
  EXPECT_EQ(bits(czcs::detail::subsat_root(L, Q, std::nan(""), 20.0f)), bits(L / Q));
}

}  // namespace
