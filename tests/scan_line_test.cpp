// SPDX-License-Identifier: BSD-3-Clause
// Zenith and azimuth of a scan line: satang_, czcs::scan_line_angles and
// czcs::ScanGeometry.
#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <vector>

#include "czcs.h"
#include "czcs.hpp"
#include "geometry/azimuths.hpp"
#include "geometry/kernels.hpp"
#include "reference/reading.hpp"
#include "support.hpp"

namespace {

using czcs_test::bits;
using czcs_test::Near3;
using czcs_test::radeg;

constexpr float nan_f = std::numeric_limits<float>::quiet_NaN();
constexpr int N = czcs::pixels_per_line;

struct Angles {
  std::array<float, N> senz;
  std::array<float, N> sena;
};

struct Inputs {
  double pi = czcs_test::pi;
  float tilt = 0.0f;
  float roll = 0.0f, pitch = 0.0f, yaw = 0.0f;
  std::array<float, N> xlat;
  std::array<float, N> xlon;
};

Inputs uniform(float tilt, float lat) {
  Inputs in;
  in.tilt = tilt;
  in.xlat.fill(lat);
  in.xlon.fill(-120.0f);
  return in;
}

Angles satang(const Inputs& in) {
  Angles a;
  a.senz.fill(-1.0f);
  a.sena.fill(-1.0f);
  const double rd = radeg;
  satang_(&in.pi, &rd, &in.tilt, &in.roll, &in.pitch, &in.yaw, in.xlon.data(), in.xlat.data(),
          a.senz.data(), a.sena.data());
  return a;
}

Angles cpp(const Inputs& in) {
  Angles a;
  czcs::scan_line_angles(in.pi, radeg, in.tilt, {.roll = in.roll, .pitch = in.pitch, .yaw = in.yaw},
                         in.xlat, a.senz, a.sena);
  return a;
}

// Same bits, any NaN matching any NaN (support.hpp, value_bits).
void expect_same_bits(const Angles& a, const Angles& b) {
  for (std::size_t i = 0; i < static_cast<std::size_t>(N); ++i) {
    ASSERT_EQ(czcs_test::value_bits(a.senz[i]), czcs_test::value_bits(b.senz[i]))
        << "senz pixel " << i + 1;
    ASSERT_EQ(czcs_test::value_bits(a.sena[i]), czcs_test::value_bits(b.sena[i]))
        << "sena pixel " << i + 1;
  }
}

float senz(const Angles& a, int ip) { return a.senz[static_cast<std::size_t>(ip - 1)]; }
float sena(const Angles& a, int ip) { return a.sena[static_cast<std::size_t>(ip - 1)]; }

TEST(ScanAngle, SinglePrecisionSteps) {
  EXPECT_EQ(bits(czcs::scan_angle(984)), bits(0.0));
  EXPECT_EQ(bits(czcs::scan_angle(1968)), bits(static_cast<double>(39.36f)));
  EXPECT_EQ(bits(czcs::scan_angle(1)), bits(static_cast<double>(0.04f - 39.36f)));
  EXPECT_EQ(bits(czcs::scan_angle(974)), bits(static_cast<double>(974.0f * 0.04f - 39.36f)));
  // Pixel 974 in the loop is not the reference scan angle of the line.
  EXPECT_NE(bits(czcs::scan_angle(974)), bits(czcs::reference_scan_angle));
  EXPECT_LT(std::fabs(czcs::scan_angle(974) - czcs::reference_scan_angle), 2e-6);
  EXPECT_EQ(bits(czcs::reference_scan_angle), bits(-10.0 * static_cast<double>(0.04f)));
}

TEST(ScanLine, UntiltedLineAtLatitude30) {
  const Angles a = satang(uniform(0.0f, 30.0f));
  // Nadir: rth = 0, the near-nadir rule with rpsi = float(pi/2) < pi.
  EXPECT_EQ(bits(senz(a, 984)), bits(0.0f));
  EXPECT_EQ(bits(sena(a, 984)), bits(180.0f));
  // Its neighbours have cosines above 1: exactly 0 and 360.
  EXPECT_EQ(bits(sena(a, 983)), bits(0.0f));
  EXPECT_EQ(bits(sena(a, 985)), bits(360.0f));
  EXPECT_TRUE(Near3(senz(a, 1), 46.8));
  EXPECT_TRUE(Near3(sena(a, 1), 87.8));
  EXPECT_TRUE(Near3(senz(a, 1968), 46.8));
  EXPECT_TRUE(Near3(sena(a, 1968), 272));
}

TEST(ScanLine, TiltedLinesAtLatitude30) {
  const Angles fore = satang(uniform(20.0f, 30.0f));
  EXPECT_TRUE(Near3(senz(fore, 984), 23.2));
  EXPECT_TRUE(Near3(sena(fore, 984), 168));
  EXPECT_TRUE(Near3(senz(fore, 1), 59.9));
  EXPECT_TRUE(Near3(sena(fore, 1), 103));
  const Angles aft = satang(uniform(-20.0f, 30.0f));
  EXPECT_TRUE(Near3(senz(aft, 984), 23.2));
  EXPECT_TRUE(Near3(sena(aft, 984), 350));
}

TEST(ScanLine, RangesOverManyLines) {
  for (float tilt : {-20.0f, -0.5f, 0.0f, 10.0f, 20.0f}) {
    for (float lat : {-75.0f, -30.0f, 0.0f, 45.0f, 80.0f, 85.0f}) {
      Inputs in = uniform(tilt, lat);
      in.roll = 0.1f;
      in.yaw = -0.05f;
      const Angles a = satang(in);
      for (int i = 0; i < N; ++i) {
        const float z = a.senz[static_cast<std::size_t>(i)],
                    s = a.sena[static_cast<std::size_t>(i)];
        ASSERT_TRUE(z >= 0.0f && z <= 90.0f)
            << tilt << " " << lat << " pixel " << i + 1 << " " << z;
        ASSERT_TRUE(s >= 0.0f && s <= 360.0f)
            << tilt << " " << lat << " pixel " << i + 1 << " " << s;
      }
    }
  }
}

TEST(ScanLine, LongitudesAreNeverRead) {
  Inputs in = uniform(20.0f, 30.0f);
  const Angles plain = satang(in);
  in.xlon.fill(nan_f);
  expect_same_bits(satang(in), plain);
}

TEST(ScanLine, NearNadirWithNotANumberPiGivesNotANumber) {
  // A line with pi = pi first, so that a value carried over would show.
  Inputs in = uniform(0.0f, 30.0f);
  (void)satang(in);
  in.pi = std::nan("");
  const Angles a = satang(in);
  EXPECT_TRUE(std::isnan(sena(a, 984)));
  EXPECT_EQ(bits(senz(a, 984)), bits(0.0f));
  const Angles b = cpp(in);
  EXPECT_TRUE(std::isnan(sena(b, 984)));
}

TEST(ScanLine, NotANumberLookAzimuthGivesNotANumberEverywhere) {
  for (int which = 0; which < 4; ++which) {
    Inputs in = uniform(20.0f, 30.0f);
    float* v[4] = {&in.tilt, &in.roll, &in.pitch, &in.yaw};
    *v[which] = nan_f;
    const Angles a = satang(in);
    for (int i = 0; i < N; ++i) {
      ASSERT_TRUE(std::isnan(a.sena[static_cast<std::size_t>(i)])) << which << " pixel " << i + 1;
      ASSERT_TRUE(std::isnan(a.senz[static_cast<std::size_t>(i)])) << which << " pixel " << i + 1;
    }
  }
}

TEST(ScanLine, EarthMissedTakesTheNearNadirRule) {
  // A tilt of 62 degrees looks past the Earth's limb at every pixel.
  const Angles a = satang(uniform(62.0f, 30.0f));
  for (int i = 0; i < N; ++i) {
    const float s = a.sena[static_cast<std::size_t>(i)];
    ASSERT_TRUE(std::isnan(a.senz[static_cast<std::size_t>(i)])) << i + 1;
    ASSERT_TRUE(bits(s) == bits(180.0f) || bits(s) == bits(0.0f)) << i + 1 << " " << s;
  }
}

TEST(ScanLine, NotANumberSubsatelliteLatitude) {
  Inputs in = uniform(20.0f, 30.0f);
  const Angles plain = satang(in);
  in.xlat[czcs::reference_pixel - 1] = nan_f;
  const Angles a = satang(in);
  for (int i = 0; i < N; ++i) {
    if (i == czcs::reference_pixel - 1) continue;
    ASSERT_TRUE(std::isnan(a.sena[static_cast<std::size_t>(i)])) << i + 1;
    ASSERT_EQ(bits(a.senz[static_cast<std::size_t>(i)]),
              bits(plain.senz[static_cast<std::size_t>(i)]))
        << i + 1;
  }
}

TEST(ScanLine, PolarLineHasTrackAngleOfNinetyDegrees) {
  // Beyond about 80.7 degrees the track-angle sine is clamped to 1; the
  // azimuths stay defined.
  // The values are those of the literal reading, whose clamp is written
  // out; without the clamp the arc sine of a quotient above 1 would give
  // not-a-number, and a clamp to another value other azimuths.
  for (float lat : {80.0f, 81.0f, 86.0f, -86.0f}) {
    const Inputs in = uniform(20.0f, lat);
    const Angles a = satang(in);
    std::array<float, N> z, s;
    reading::satang(in.pi, radeg, in.tilt, in.roll, in.pitch, in.yaw, in.xlat.data(), z.data(),
                    s.data());
    for (int i = 0; i < N; ++i) {
      const auto k = static_cast<std::size_t>(i);
      ASSERT_EQ(czcs_test::value_bits(a.sena[k]), czcs_test::value_bits(s[k])) << lat << " " << i + 1;
      ASSERT_FALSE(std::isnan(a.sena[k])) << i + 1;
    }
  }
}

// A scene: a latitude ramp along the line and from line to line.
Inputs scene_line(int line, float tilt, float roll, float pitch, float yaw) {
  Inputs in;
  in.tilt = tilt;
  in.roll = roll;
  in.pitch = pitch;
  in.yaw = yaw;
  for (int i = 0; i < N; ++i) {
    in.xlat[static_cast<std::size_t>(i)] =
        static_cast<float>(20.0 + 0.01 * line + 1.5e-3 * (i - 984) * std::cos(0.3 * line));
    in.xlon[static_cast<std::size_t>(i)] = 0.0f;
  }
  return in;
}

// Each line is recomputed, turned from the kept unrotated vectors, or
// reused; whichever, its bits are those of recomputing.  Neighbouring steps
// differ only in what the reuse keys ignore (attitude of an untilted line,
// the sign of a zero tilt or of zero attitude angles) or in one bit of
// what they keep.
TEST(ScanGeometryReuse, SameBitsAsRecomputingAcrossTheReuseBoundaries) {
  czcs::ScanGeometry g;
  enum Kind { recomputed, rotated, reused };
  struct Step {
    float tilt, roll, pitch, yaw;
    Kind kind;
  } steps[] = {
      {20.0f, 0.1f, -0.2f, 0.05f, recomputed},
      {20.0f, 0.1f, -0.2f, 0.05f, reused},
      {20.0f, 0.1f, std::nextafter(-0.2f, 0.0f), 0.05f, rotated},  // one bit of pitch
      {20.0f, 0.1f, std::nextafter(-0.2f, 0.0f), 0.05f, reused},
      {20.0f, 0.1f, -0.2f, 0.05f, rotated},
      {20.0f, 0.0f, 0.0f, 0.0f, recomputed},  // no attitude: the unrotated path
      {20.0f, -0.0f, 0.0f, -0.0f, reused},    // zero attitude of either sign
      {20.0f, 0.0f, 0.0f, nan_f, rotated},    // a NaN attitude angle is an attitude
      {std::nextafter(20.0f, 0.0f), 0.1f, -0.2f, 0.05f, recomputed},  // one bit of tilt
      {-0.0f, 0.0f, 0.0f, 0.0f, recomputed},
      {0.0f, 0.0f, 0.0f, 0.0f, reused},  // untilted: the sign of zero is not read
      {0.0f, 0.3f, -0.1f, 0.2f, reused},  // nor the attitude
      {-0.0f, nan_f, 1.0f, -1.0f, reused},
      {std::nextafter(20.0f, 0.0f), 0.2f, -0.2f, 0.05f, rotated},  // the vectors outlive untilted lines
      {nan_f, 0.0f, 0.0f, 0.0f, recomputed},
      {nan_f, 0.0f, 0.0f, 0.0f, reused},
      {nan_f, 0.1f, 0.0f, 0.0f, recomputed},  // NaN tilt: its vectors are kept
      {nan_f, 0.2f, 0.0f, 0.0f, rotated},
      {-20.0f, 0.0f, 0.0f, 0.0f, recomputed},
      {-20.0f, 0.0f, 0.0f, 0.01f, recomputed},  // no vectors from an unrotated line
      {-20.0f, 0.0f, 0.0f, 0.02f, rotated},
  };
  int line = 0;
  for (const Step& s : steps) {
    SCOPED_TRACE(line);
    const Inputs in = scene_line(line++, s.tilt, s.roll, s.pitch, s.yaw);
    const std::uint64_t before[3] = {g.recomputed_lines(), g.rotated_lines(), g.reused_lines()};
    Angles a;
    g.angles(in.pi, radeg, in.tilt, {.roll = in.roll, .pitch = in.pitch, .yaw = in.yaw}, in.xlat,
             a.senz, a.sena);
    const std::uint64_t after[3] = {g.recomputed_lines(), g.rotated_lines(), g.reused_lines()};
    for (int k = 0; k < 3; ++k) EXPECT_EQ(after[k] - before[k], k == s.kind ? 1u : 0u) << k;
    expect_same_bits(a, cpp(in));
    expect_same_bits(a, satang(in));
  }
  // radeg is part of the key too.
  const Inputs in = scene_line(3, -20.0f, 0, 0, 0);
  Angles a;
  const double other_radeg = std::nextafter(radeg, 0.0);
  g.angles(in.pi, other_radeg, in.tilt, {}, in.xlat, a.senz, a.sena);
  Angles b;
  czcs::scan_line_angles(in.pi, other_radeg, in.tilt, {}, in.xlat, b.senz, b.sena);
  expect_same_bits(a, b);
}

TEST(ScanLine, CppAndCAgreeOnManyLines) {
  for (int line = 0; line < 12; ++line) {
    const float tilt = static_cast<float>(-20 + 4 * line);
    const Inputs in = scene_line(line, tilt, 0.01f * static_cast<float>(line), -0.3f, 0.0f);
    expect_same_bits(satang(in), cpp(in));
  }
}

}  // namespace

// The side of the 180-degree test, from both sides and at the tie, on the
// azimuth step alone: rpsip * radeg exactly 180 takes 360 - alpha radeg,
// and rpsip is (pi + pi) + (rpsi - delta) with that grouping (another
// grouping moves the side of some look azimuths next to the tie).
TEST(ScanLine, AzimuthSideAtAndAroundOneHundredEightyDegrees) {
  const double pi_arg = czcs_test::opaque(czcs::default_pi), rd = czcs_test::opaque(radeg);
  const double rth = 0.05, srth = std::sin(czcs_test::opaque(rth)), crth = std::cos(czcs_test::opaque(rth));
  const float lat = 10.0f;
  auto azimuth = [&](double delta, double rpsi) {
    const czcs::detail::LineFrame f{pi_arg, rd, delta, std::sin(czcs_test::opaque(0.2))};
    return czcs::detail::azimuth_degrees(f, rpsi, rth, srth, crth, lat);
  };
  // The angle alpha of this pixel, and the two answers.
  const double cosca = (std::sin(czcs_test::opaque(0.2)) - crth * std::sin(static_cast<double>(lat) / rd)) /
                       (srth * std::cos(static_cast<double>(lat) / rd));
  const double alpha = std::acos(czcs_test::opaque(cosca));
  const float near_side = static_cast<float>(360.0 - alpha * rd), far_side = static_cast<float>(alpha * rd);
  ASSERT_NE(bits(near_side), bits(far_side));

  // delta <= rpsi: rpsip = rpsi - delta.  Walk rpsi across the tie.
  const double delta = 0.25;
  int ties = 0;
  double rpsi = 180.0 / rd + delta;
  for (int k = 0; k < 64; ++k) rpsi = std::nextafter(rpsi, 0.0);
  for (int k = 0; k < 128; ++k, rpsi = std::nextafter(rpsi, 10.0)) {
    const double p = (rpsi - delta) * rd;
    const float want = p <= 180.0 ? near_side : far_side;
    ASSERT_EQ(bits(azimuth(delta, rpsi)), bits(want)) << "rpsi " << rpsi;
    ties += p == 180.0;
  }
  EXPECT_GT(ties, 0) << "the walk meets rpsip * radeg == 180 exactly";

  // delta > rpsi: rpsip = (pi + pi) + (rpsi - delta), near 180 degrees
  // when rpsi is about delta - pi.  Find look azimuths where another
  // grouping would take the other side, and check that they take the
  // side of this one.
  int told_apart = 0;
  for (double d : {0.25, 0.5, 0.75, 1.0, 1.25, 1.5}) {
    double r = d - pi_arg;
    for (int k = 0; k < 256; ++k) r = std::nextafter(r, -10.0);
    for (int k = 0; k < 512; ++k, r = std::nextafter(r, 10.0)) {
      const double ours = ((pi_arg + pi_arg) + (r - d)) * rd;
      const double other = (((pi_arg + pi_arg) + r) - d) * rd;
      const float want = ours <= 180.0 ? near_side : far_side;
      ASSERT_EQ(bits(azimuth(d, r)), bits(want)) << "delta " << d << " rpsi " << r;
      told_apart += (ours <= 180.0) != (other <= 180.0);
    }
  }
  EXPECT_GT(told_apart, 0) << "some look azimuths tell the groupings apart";
}
