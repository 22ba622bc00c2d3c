// SPDX-License-Identifier: BSD-3-Clause
// czcscal_: the first call of a process fixes the calibration state, so
// every scenario runs in a process of its own (a death test in the
// "threadsafe" style re-executes this binary for just that scenario).
// The parent process never calls czcscal_.
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "czcs.h"
#include "support.hpp"

namespace {

using czcs_test::bits;

// Checks what czcscal_ remembers between calls and what it writes back through its orbit and gain
// arguments. Each scenario builds a Pixel, calls czcscal_ one or more times and compares radiances
// bit for bit with radiance(), or expects NaN. CHECK counts failures inside the child process, and
// finish() turns the count into the exit code that EXPECT_EXIT examines in the parent.
struct Pixel {
  float slp[5];
  float ofs[5];
  std::int16_t icnt[5];
};

// The expected results depend on none of the 7s, which would show up in a radiance that used them.
Pixel pixel(float slp1, float slp5, float ofs5, std::int16_t n) {
  return {{slp1, 7, 7, 7, slp5}, {7, 7, 7, 7, ofs5}, {n, n, n, n, n}};
}

int failures = 0;
void check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "FAILED: %s\n", what);
    ++failures;
  }
}
#define CHECK(cond) check((cond), #cond)

// A scenario must end here, because EXPECT_EXIT fails if its statement returns. _Exit skips
// destructors and atexit handlers, so stderr is flushed first.
[[noreturn]] void finish() {
  std::fflush(stderr);
  std::_Exit(failures == 0 ? 0 : 1);
}

// The grouping matters: float products round at each step, so another order could change the last
// bit and fail the bitwise comparisons.
constexpr float radiance(float g, float rk, float slope, std::int16_t n, float yint) {
  return ((g * rk) * slope) * static_cast<float>(n) + yint;
}

// Declares the function, registers a test that runs it, then opens its definition, so the body in
// braces follows the macro.
#define SCENARIO(name)                                                                    \
  void name();                                                                            \
  TEST(CzcscalFirstCall, name) { EXPECT_EXIT(name(), ::testing::ExitedWithCode(0), ""); } \
  void name()

SCENARIO(OrbitOneGainOne) {
  std::int32_t iorb = 1, igain = 0;
  Pixel p = pixel(0.04452f, 0.5f, 1.0f, 100);
  float rad[5];
  czcscal_(&iorb, p.slp, p.ofs, p.icnt, &igain, rad);
  CHECK(igain == 1);
  CHECK(iorb == 1);
  CHECK(bits(rad[0]) == bits(radiance(1.0f, 1.018f, 0.04452f, 100, 0.03963f)));
  CHECK(bits(rad[3]) == bits(radiance(1.0f, 1.008f, 0.01136f, 100, 0.01136f)));
  CHECK(bits(rad[4]) == 0x424c0000u);
  finish();
}

SCENARIO(LaterOrbitNumbersAreNeitherReadNorWritten) {
  std::int32_t iorb = 7000, igain = 0;
  Pixel p = pixel(0.02968f, 0.5f, -0.5f, 200);
  float rad[5];
  czcscal_(&iorb, p.slp, p.ofs, p.icnt, &igain, rad);
  const float first = rad[0];
  // 0.02968 selects gain 3 (rk 1.011), and orbit 7000 is a break point whose band 1 sensitivity is
  // 0.84, hence g = 1 / 0.84.
  CHECK(bits(first) == bits(radiance(1.0f / 0.84f, 1.011f, 0.02968f, 200, 0.03963f)));
  std::int32_t other = 1;
  czcscal_(&other, p.slp, p.ofs, p.icnt, &igain, rad);
  CHECK(other == 1);
  CHECK(bits(rad[0]) == bits(first));
  std::int32_t huge = 99999;
  czcscal_(&huge, p.slp, p.ofs, p.icnt, &igain, rad);
  CHECK(huge == 99999);
  finish();
}

SCENARIO(LargeOrbitIsClampedAndWrittenBack) {
  std::int32_t iorb = 50000, igain = 0;
  Pixel p = pixel(0.02113f, 0.5f, 0.0f, 1000);
  float rad[5];
  czcscal_(&iorb, p.slp, p.ofs, p.icnt, &igain, rad);
  CHECK(iorb == 39000);
  CHECK(igain == 4);
  CHECK(bits(rad[0]) == bits(radiance(1.0f / 0.59f, 1.02f, 0.02113f, 1000, 0.03963f)));
  CHECK(bits(rad[3]) == bits(radiance(1.0f / 0.91f, 1.01f, 0.00535f, 1000, 0.01136f)));
  finish();
}

SCENARIO(OrbitZeroGivesNanBandsOneToFour) {
  std::int32_t iorb = 0, igain = 0;
  Pixel p = pixel(0.04452f, 0.5f, 1.0f, 100);
  float rad[5];
  czcscal_(&iorb, p.slp, p.ofs, p.icnt, &igain, rad);
  CHECK(iorb == 0);
  CHECK(igain == 1);
  for (int b = 0; b < 4; ++b) CHECK(std::isnan(rad[b]));
  CHECK(bits(rad[4]) == 0x424c0000u);
  // The whole process stays so.
  iorb = 1;
  czcscal_(&iorb, p.slp, p.ofs, p.icnt, &igain, rad);
  CHECK(std::isnan(rad[0]));
  finish();
}

SCENARIO(NegativeOrbitIsNotWritten) {
  std::int32_t iorb = -5, igain = 2;
  Pixel p = pixel(0.03598f, 0.5f, 1.0f, 100);
  float rad[5];
  czcscal_(&iorb, p.slp, p.ofs, p.icnt, &igain, rad);
  CHECK(iorb == -5);
  for (int b = 0; b < 4; ++b) CHECK(std::isnan(rad[b]));
  finish();
}

SCENARIO(NanFirstSlopeUsesTheCallersGain) {
  std::int32_t iorb = 1, igain = 2;
  Pixel p = pixel(std::numeric_limits<float>::quiet_NaN(), 0.5f, 1.0f, 100);
  float rad[5];
  czcscal_(&iorb, p.slp, p.ofs, p.icnt, &igain, rad);
  CHECK(igain == 2);
  // A NaN slope matches no table entry, so igain stays 2 and the table row for gain 2 supplies the
  // slope 0.03598.
  CHECK(bits(rad[0]) == bits(radiance(1.0f, 1.021f, 0.03598f, 100, 0.03963f)));
  finish();
}

SCENARIO(GainSequenceAndCallersGain) {
  std::int32_t iorb = 1, igain = 0;
  float rad[5];
  const float slopes[3] = {0.04452f, 0.02113f, 0.04452f};
  const std::int32_t gains[3] = {1, 4, 1};
  // The gain is looked up afresh when the first slope changes, so 0.04452 gives 1 again after 4.
  for (int i = 0; i < 3; ++i) {
    Pixel p = pixel(slopes[i], 0.5f, 1.0f, 100);
    czcscal_(&iorb, p.slp, p.ofs, p.icnt, &igain, rad);
    CHECK(igain == gains[i]);
  }
  igain = 3;  // the caller's own gain, slope unchanged
  Pixel p = pixel(0.04452f, 0.5f, 1.0f, 100);
  czcscal_(&iorb, p.slp, p.ofs, p.icnt, &igain, rad);
  CHECK(igain == 3);
  CHECK(bits(rad[0]) == bits(radiance(1.0f, 1.011f, 0.02968f, 100, 0.03963f)));
  finish();
}

SCENARIO(GainOutsideOneToFourGivesNan) {
  std::int32_t iorb = 1, igain = 0;
  Pixel p = pixel(0.04452f, 0.5f, 1.0f, 100);
  float rad[5];
  czcscal_(&iorb, p.slp, p.ofs, p.icnt, &igain, rad);
  // The call above already settled the gain for this slope, so repeating the slope leaves each bad
  // value in place. The last one is the smallest int32.
  for (std::int32_t bad : {0, 5, -2147483647 - 1}) {
    igain = bad;
    czcscal_(&iorb, p.slp, p.ofs, p.icnt, &igain, rad);
    CHECK(igain == bad);
    for (int b = 0; b < 4; ++b) CHECK(std::isnan(rad[b]));
    CHECK(bits(rad[4]) == 0x424c0000u);
  }
  finish();
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // Set after InitGoogleTest so that it overrides a style given on the command line.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  return RUN_ALL_TESTS();
}
