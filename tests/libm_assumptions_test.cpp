// SPDX-License-Identifier: BSD-3-Clause
// What the library assumes of the platform's libm and of its own build.
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <random>

#include "geometry/kernels.hpp"
#include "support.hpp"

namespace {

using czcs_test::bits;

// sin and cos called through pointers, so that the compiler cannot merge
// them into a sincos call of its own.
double (*volatile sin_fn)(double) = std::sin;
double (*volatile cos_fn)(double) = std::cos;

TEST(LibmAssumptions, SinCosGivesTheBitsOfSinAndCos) {
  std::mt19937_64 rng(20261220);
  std::uniform_real_distribution<double> wide(-10.0, 10.0), narrow(-1e-4, 1e-4);
  auto check = [](double x) {
    double s, c;
    czcs::detail::sin_cos(x, s, c);
    ASSERT_EQ(bits(s), bits(sin_fn(x))) << x;
    ASSERT_EQ(bits(c), bits(cos_fn(x))) << x;
  };
  for (int i = 0; i < 300000; ++i) check(wide(rng));
  for (int i = 0; i < 50000; ++i) check(narrow(rng));
  for (double x : {0.0, -0.0, 1e-300, 3.141592653589793, 1.5707963705062866, 1e22, -1e300})
    check(x);
  double s, c;
  czcs::detail::sin_cos(std::nan(""), s, c);
  EXPECT_TRUE(std::isnan(s) && std::isnan(c));
}

TEST(LibmAssumptions, NoExcessPrecision) {
  EXPECT_EQ(FLT_EVAL_METHOD, 0);
  // 1 + 2^-24 rounds to 1 in float, whatever the compiler holds it in.
  volatile float one = 1.0f, tiny = 0x1p-24f;
  const float sum = one + tiny;
  EXPECT_EQ(bits(sum), bits(1.0f));
}

}  // namespace
