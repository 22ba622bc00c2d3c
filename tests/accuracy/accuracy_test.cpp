// SPDX-License-Identifier: BSD-3-Clause
// Accuracy regression test: the viewing geometry against an exact
// simulation of the instrument (tests/accuracy/simulation.hpp), for
// northbound lines at sub-satellite latitudes from -75 to 75 degrees.
// The bounds are the errors measured when this test was written, with a
// margin of about two; the untilted nadir pixel, whose azimuth is
// undefined, is counted apart.
#include <gtest/gtest.h>

#include "measure.hpp"

namespace {

using czcs_accuracy::Case;
using czcs_accuracy::measure;

class Accuracy : public ::testing::TestWithParam<float> {};

TEST_P(Accuracy, WithinTheMeasuredBounds) {
  const float tilt = GetParam();
  const czcs_accuracy::Errors e = measure(Case{tilt, {}, true});
  EXPECT_EQ(e.missed, 0);
  // Measured: zenith 1.9e-6 (untilted) to 9.7e-6; sub-satellite latitude
  // up to 4.3e-6; azimuth up to 6.4e-3 (95% below 2.3e-4), and up to 0.14
  // where a pixel is seen within 2 degrees of due north or south.
  EXPECT_LT(e.zenith.max(), 2e-5) << "tilt " << tilt;
  EXPECT_LT(e.subsatellite.max(), 1e-5) << "tilt " << tilt;
  EXPECT_LT(e.azimuth.max(), 1.5e-2) << "tilt " << tilt;
  EXPECT_LT(e.azimuth.p95(), 5e-4) << "tilt " << tilt;
  EXPECT_LT(e.azimuth_ns.max(), 0.3) << "tilt " << tilt;
  // Within a degree of zenith the float latitudes limit the azimuth: their
  // rounding (about 2e-6 degrees) over a distance of a few thousandths of
  // a degree.  Measured: up to 5.2e-2, next to the untilted nadir pixel.
  EXPECT_LT(e.azimuth_near.max(), 0.12) << "tilt " << tilt;
  EXPECT_GT(e.azimuth.e.size(), 100000u);
  if (tilt == 0.0f) {
    EXPECT_EQ(e.nadir_azimuth.e.size(), 61u);  // one a line, counted apart
  } else {
    EXPECT_GT(e.azimuth_ns.e.size(), 0u);
    EXPECT_TRUE(e.nadir_azimuth.e.empty());
  }
}

INSTANTIATE_TEST_SUITE_P(Tilts, Accuracy, ::testing::Values(-20.0f, -10.0f, 0.0f, 10.0f, 20.0f),
                         [](const ::testing::TestParamInfo<float>& p) {
                           const int deg = static_cast<int>(p.param);
                           return (deg < 0 ? "minus" : "plus") +
                                  std::to_string(deg < 0 ? -deg : deg);
                         });

TEST(AccuracyConventions, LineOfSightOfTheMirrorModel) {
  // The mirror model and the library's line of sight agree to the float
  // constants the library uses (a few 1e-7 rad).
  for (float tilt : {-20.0f, 0.5f, 20.0f}) {
    for (int ip : {1, 500, 983, 985, 1500, 1968}) {
      const czcs_sim::Vec l = czcs_sim::mirror_line_of_sight(
          czcs::scan_angle(ip) * czcs_sim::deg, static_cast<double>(tilt) / 2 * czcs_sim::deg);
      const czcs::LineOfSight m = czcs::line_of_sight(czcs::default_radeg, czcs::radius_ratio, tilt,
                                                      czcs::scan_angle(ip), {});
      const czcs_sim::Vec v{std::sin(m.rths) * std::cos(m.rpsi),
                            std::sin(m.rths) * std::sin(m.rpsi), std::cos(m.rths)};
      const czcs_sim::Vec d = czcs_sim::sub(l, v);
      EXPECT_LT(std::sqrt(czcs_sim::dot(d, d)), 1e-6) << tilt << " " << ip;
    }
  }
}

}  // namespace
