// SPDX-License-Identifier: BSD-3-Clause
// Line of sight of one scan angle: czsuba_ and czcs::line_of_sight.
#include <cmath>
#include <limits>

#include "czcs.h"
#include "czcs.hpp"
#include "support.hpp"

namespace {

using czcs_test::bits;
using czcs_test::Near3;
using czcs_test::radeg;

constexpr double rr = 1.149733458764503;
constexpr float nan_f = std::numeric_limits<float>::quiet_NaN();
constexpr std::uint64_t half_pi_f = 0x3ff921fb60000000u;
constexpr std::uint64_t three_half_pi_f = 0x4012d97c88000000u;

struct Los {
  double rpsi, rths, rth;
};

// Through the C boundary, arguments in its order: pitch before roll.
Los czsuba(float tilt, double xnu, float pitch = 0, float roll = 0, float yaw = 0,
           double radrat = rr) {
  const double rd = radeg;
  Los l{-1, -1, -1};
  czsuba_(&rd, &radrat, &tilt, &xnu, &pitch, &roll, &yaw, &l.rpsi, &l.rths, &l.rth);
  return l;
}

double deg(double rad) { return rad * radeg; }

TEST(LineOfSight, UntiltedConstantsAndNadirAngle) {
  struct Case {
    float tilt;
    double xnu;
    std::uint64_t rpsi;
  } cases[] = {{0.0f, 10.0, half_pi_f},
               {-0.0f, -0.0, half_pi_f},
               {-0.0f, -10.0, three_half_pi_f},
               {0.0f, 0.0, half_pi_f},
               {0.0f, -39.36000061035156, three_half_pi_f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.xnu);
    // The attitude is not read on this path, whatever it holds.
    const Los l = czsuba(c.tilt, c.xnu, 5, 5, nan_f);
    EXPECT_EQ(bits(l.rpsi), c.rpsi);
    EXPECT_EQ(bits(l.rths), bits(std::fabs(c.xnu / radeg)));
  }
  const Los ten = czsuba(0.0f, 10.0, 5, 5, 5);
  EXPECT_TRUE(Near3(deg(ten.rth), 1.52));
  // The constant for a negative scan angle is 1.5 * float(pi), not float(3pi/2).
  EXPECT_EQ(three_half_pi_f, bits(1.5 * static_cast<double>(3.14159265358979f)));
}

TEST(LineOfSight, TiltedWithoutAttitude) {
  const Los centre = czsuba(20.0f, 0.0);
  EXPECT_LT(centre.rpsi, 0.0);
  EXPECT_TRUE(Near3(centre.rpsi, -2.4e-7));
  EXPECT_GT(20.0 - deg(centre.rths), 0.0);
  EXPECT_LT(20.0 - deg(centre.rths), 1e-5);
  EXPECT_TRUE(Near3(deg(centre.rth), 3.16));
  const Los back = czsuba(-20.0f, 0.0);
  EXPECT_GT(back.rpsi, czcs_test::pi);
  EXPECT_LT(back.rpsi - czcs_test::pi, 1e-6);

  const Los a = czsuba(20.0f, 10.0);
  EXPECT_TRUE(Near3(deg(a.rpsi), 30.9));
  EXPECT_TRUE(Near3(deg(a.rths), 23.0));
  EXPECT_TRUE(Near3(deg(a.rth), 3.70));
  const Los b = czsuba(20.0f, -10.0);
  EXPECT_TRUE(Near3(deg(b.rpsi), -30.9));
  EXPECT_NE(bits(b.rpsi), bits(-a.rpsi));  // float(pi) in B breaks the symmetry
  EXPECT_TRUE(Near3(deg(b.rpsi), -deg(a.rpsi)));

  const Los c = czsuba(-20.0f, 10.0);
  EXPECT_TRUE(Near3(deg(c.rpsi), 157));
  EXPECT_TRUE(Near3(deg(c.rths), 21.5));

  // A negative tilt is not the mirror image of a positive one.
  EXPECT_TRUE(Near3(deg(czsuba(20.0f, 39.36).rths), 48.9));
  EXPECT_TRUE(Near3(deg(czsuba(-20.0f, 39.36).rths), 37.3));
}

TEST(LineOfSight, AttitudeCorrection) {
  const Los l = czsuba(20.0f, 10.0, 0.5f, -0.5f, 0.25f);
  EXPECT_TRUE(Near3(deg(l.rpsi), 31.5));
  EXPECT_TRUE(Near3(deg(l.rths), 23.7));
  EXPECT_TRUE(Near3(deg(l.rth), 3.83));
  // The C++ API names the angles: the same bits.
  const czcs::LineOfSight m =
      czcs::line_of_sight(radeg, rr, 20.0f, 10.0, {.roll = -0.5f, .pitch = 0.5f, .yaw = 0.25f});
  EXPECT_EQ(bits(m.rpsi), bits(l.rpsi));
  EXPECT_EQ(bits(m.rths), bits(l.rths));
  EXPECT_EQ(bits(m.rth), bits(l.rth));
  // Swapping pitch and roll changes the result.
  EXPECT_NE(bits(czsuba(20.0f, 10.0, -0.5f, 0.5f, 0.25f).rpsi), bits(l.rpsi));

  // Attitude angles of -0 count as zero: exactly the uncorrected result.
  const Los zero = czsuba(20.0f, 10.0);
  const Los minus_zero = czsuba(20.0f, 10.0, -0.0f, -0.0f, -0.0f);
  EXPECT_EQ(bits(minus_zero.rpsi), bits(zero.rpsi));
  EXPECT_EQ(bits(minus_zero.rths), bits(zero.rths));
  EXPECT_EQ(bits(minus_zero.rth), bits(zero.rth));
}

TEST(LineOfSight, EarthMissedAndOutOfDomain) {
  EXPECT_TRUE(Near3(deg(czsuba(0.0f, 60.0).rth), 24.7));
  const Los miss = czsuba(0.0f, 61.0);
  EXPECT_TRUE(std::isnan(miss.rth));
  EXPECT_EQ(bits(miss.rpsi), half_pi_f);
  EXPECT_FALSE(std::isnan(miss.rths));

  // w' > 1: a small tilt with a comparable pitch near nadir.
  const Los over = czsuba(0.5f, 0.0, -2.0f);
  EXPECT_TRUE(std::isnan(over.rths));
  EXPECT_TRUE(std::isnan(over.rth));
  EXPECT_FALSE(std::isnan(over.rpsi));
  EXPECT_LT(std::fabs(over.rpsi + czcs_test::pi), 0.1);

  struct NanCase {
    const char* what;
    float tilt;
    double xnu;
    float pitch, roll, yaw;
    bool rpsi_nan;
  } cases[] = {
      {"tilt NaN", nan_f, 10.0, 0, 0, 0, true},
      {"xnu NaN, tilted", 20.0f, std::nan(""), 0, 0, 0, true},
      {"pitch NaN, tilted", 20.0f, 10.0, nan_f, 0, 0, true},
      {"roll NaN, tilted", 20.0f, 10.0, 0, nan_f, 0, true},
      {"yaw NaN, tilted", 20.0f, 10.0, 0, 0, nan_f, true},
      {"xnu NaN, untilted", 0.0f, std::nan(""), 0, 0, 0, false},
  };
  for (const NanCase& c : cases) {
    SCOPED_TRACE(c.what);
    const Los l = czsuba(c.tilt, c.xnu, c.pitch, c.roll, c.yaw);
    EXPECT_EQ(std::isnan(l.rpsi), c.rpsi_nan);
    EXPECT_TRUE(std::isnan(l.rths));
    EXPECT_TRUE(std::isnan(l.rth));
  }
  EXPECT_EQ(bits(czsuba(0.0f, std::nan("")).rpsi), three_half_pi_f);
}

TEST(LineOfSight, SubnormalTiltIsTilted) {
  // The smallest subnormal tilt is not zero, so the scan is tilted, even
  // though its single-precision half rounds to 0.  (A build that flushes
  // subnormals to zero would take the untilted path here.)
  const Los l = czsuba(1e-45f, 10.0);
  EXPECT_FALSE(std::isnan(l.rpsi));
  EXPECT_NE(bits(l.rpsi), half_pi_f);
}

}  // namespace
