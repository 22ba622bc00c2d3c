// SPDX-License-Identifier: BSD-3-Clause
// Every table value and constant known exactly, checked by its bits on
// every platform (no digest): the tables against the exact floats of
// their decimals (the C library's correctly rounded strtof, and the bits
// written beside them), the widened single-precision constants against
// the float of their value, widened.
#include <array>
#include <cstdint>
#include <cstdlib>

#include "calibration/tables.hpp"
#include "czcs.hpp"
#include "geometry/kernels.hpp"
#include "support.hpp"

namespace {

using czcs_test::bits;

struct Entry {
  const char* decimal;
  std::uint32_t hex;
};

// slope, yint, rk by gain then band (the storage order), dec by break point.
constexpr Entry slope[16] = {
    {"0.04452", 0x3d365a9b}, {"0.03103", 0x3cfe32a0}, {"0.02467", 0x3cca18bd}, {"0.01136", 0x3c3a1f4b},
    {"0.03598", 0x3d135fc4}, {"0.02493", 0x3ccc3a00}, {"0.02015", 0x3ca5119d}, {"0.00897", 0x3c12f6e8},
    {"0.02968", 0x3cf32379}, {"0.02032", 0x3ca67621}, {"0.01643", 0x3c869835}, {"0.00741", 0x3bf2cf96},
    {"0.02113", 0x3cad18d2}, {"0.01486", 0x3c73775c}, {"0.01181", 0x3c417ebb}, {"0.00535", 0x3baf4f0e}};
constexpr Entry yint[16] = {
    {"0.03963", 0x3d225311}, {"0.05361", 0x3d5b9629}, {"0.08013", 0x3da41b33}, {"0.01136", 0x3c3a1f4b},
    {"0.03963", 0x3d225311}, {"0.05361", 0x3d5b9629}, {"0.08013", 0x3da41b33}, {"0.01136", 0x3c3a1f4b},
    {"0.03963", 0x3d225311}, {"0.06461", 0x3d84523f}, {"0.09503", 0x3dc29f17}, {"0.01136", 0x3c3a1f4b},
    {"0.03963", 0x3d225311}, {"0.06361", 0x3d8245f6}, {"0.09159", 0x3dbb938a}, {"0.01136", 0x3c3a1f4b}};
constexpr Entry rk[16] = {
    {"1.018", 0x3f824dd3}, {"0.982", 0x3f7b645a}, {"0.974", 0x3f795810}, {"1.008", 0x3f810625},
    {"1.021", 0x3f82b021}, {"0.983", 0x3f7ba5e3}, {"0.963", 0x3f76872b}, {"1.02", 0x3f828f5c},
    {"1.011", 0x3f816873}, {"0.988", 0x3f7ced91}, {"0.947", 0x3f726e98}, {"1.016", 0x3f820c4a},
    {"1.02", 0x3f828f5c},  {"0.972", 0x3f78d4fe}, {"0.95", 0x3f733333},  {"1.01", 0x3f8147ae}};
constexpr Entry dec[20] = {
    {"1", 0x3f800000},    {"1", 0x3f800000},    {"1", 0x3f800000},    {"1", 0x3f800000},
    {"0.92", 0x3f6b851f}, {"0.98", 0x3f7ae148}, {"0.99", 0x3f7d70a4}, {"1", 0x3f800000},
    {"0.84", 0x3f570a3d}, {"0.97", 0x3f7851ec}, {"0.99", 0x3f7d70a4}, {"1", 0x3f800000},
    {"0.73", 0x3f3ae148}, {"0.86", 0x3f5c28f6}, {"0.91", 0x3f68f5c3}, {"1", 0x3f800000},
    {"0.59", 0x3f170a3d}, {"0.78", 0x3f47ae14}, {"0.84", 0x3f570a3d}, {"0.91", 0x3f68f5c3}};

template <std::size_t N>
void check_table(const char* name, const float* table, const Entry (&want)[N]) {
  for (std::size_t i = 0; i < N; ++i) {
    SCOPED_TRACE(::testing::Message() << name << "[" << i << "] = " << want[i].decimal);
    EXPECT_EQ(bits(std::strtof(want[i].decimal, nullptr)), want[i].hex);  // the nearest float
    EXPECT_EQ(bits(table[i]), want[i].hex);
  }
}

TEST(Constants, CalibrationTablesAreTheNearestFloats) {
  check_table("slope", czcs::detail::slope.data(), slope);
  check_table("yint", czcs::detail::yint, yint);
  check_table("rk", czcs::detail::rk, rk);
  check_table("dec", czcs::detail::dec, dec);
  const std::int32_t orbits[5] = {1, 5000, 7000, 20000, 39000};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(czcs::detail::iorbdec[i], orbits[i]);
  EXPECT_EQ(&czcs::builtin_slope_table(), &czcs::detail::slope);
}

// The float of a value, widened, by the bits of the float (not by the
// compiler's reading of a long decimal).
double widened(const char* decimal) { return static_cast<double>(std::strtof(decimal, nullptr)); }

TEST(Constants, WidenedSinglePrecisionConstants) {
  using namespace czcs::detail;
  EXPECT_EQ(bits(half_pi_f), bits(widened("1.57079632679489661923")));
  EXPECT_EQ(bits(half_pi_f), 0x3ff921fb60000000u);
  EXPECT_EQ(bits(pi_f), bits(widened("3.14159265358979323846")));
  EXPECT_EQ(bits(pi_f), 0x400921fb60000000u);
  EXPECT_EQ(bits(three_half_pi_f), bits(1.5 * pi_f));  // exact: 3 x 2^-1 x a 24-bit value
  EXPECT_EQ(bits(three_half_pi_f), bits(3.0 * half_pi_f));
  EXPECT_NE(bits(three_half_pi_f), bits(widened("4.71238898038468985769")));
  EXPECT_EQ(bits(sqrt_half_f), bits(widened("0.70710678118654752440")));
  EXPECT_EQ(bits(root_threshold), bits(widened("1e-10")));
  EXPECT_EQ(bits(nadir_threshold), bits(widened("1e-4")));
  EXPECT_EQ(bits(czcs::orbit_plane_angle), bits(widened("9.28")));
  // The reference scan angle is -10 steps of the float scan step, exactly.
  EXPECT_EQ(bits(czcs::reference_scan_angle), bits(-10.0 * widened("0.04")));
  // Double-precision constants: the nearest doubles of their decimals.
  EXPECT_EQ(bits(pi_d), bits(std::strtod("3.14159265358979323846", nullptr)));
  EXPECT_EQ(bits(czcs::default_pi), bits(pi_d));
  EXPECT_EQ(bits(czcs::radius_ratio), bits(std::strtod("1.149733458764503", nullptr)));
  EXPECT_EQ(bits(czcs::default_radeg), bits(czcs_test::opaque(180.0) / czcs_test::opaque(pi_d)));
}

TEST(Constants, DecayFactorsAtTheBreakPoints) {
  // At a break point t = 0, so r is the table's sensitivity exactly and g
  // its float reciprocal; band 4 above orbit 6750 follows its law.
  const float law = std::strtof("-2.790697e-6", nullptr);
  struct Case {
    std::int32_t orbit;
    int point;  // dec's column (0-based)
  };
  for (const Case c : {Case{1, 0}, Case{5000, 1}, Case{7000, 2}, Case{20000, 3}}) {
    const czcs::Calibrator cal(c.orbit);
    for (int j = 0; j < 4; ++j) {
      SCOPED_TRACE(::testing::Message() << "orbit " << c.orbit << " band " << j + 1);
      float want = 1.0f / std::strtof(dec[c.point * 4 + j].decimal, nullptr);
      if (j == 3 && c.orbit > 6750)
        want = 1.0f / (static_cast<float>(c.orbit - 6750) * law + 1.0f);
      EXPECT_EQ(bits(cal.decay_factors()[static_cast<std::size_t>(j)]), bits(want));
    }
  }
  EXPECT_EQ(bits(law), 0xb63b47cfu);
  // At 39000 (the clamp) the law gives exactly the reciprocal of 0.91.
  EXPECT_EQ(bits(czcs::Calibrator(50000).decay_factors()[3]), bits(1.0f / std::strtof("0.91", nullptr)));
}

}  // namespace
