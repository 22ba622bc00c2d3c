// SPDX-License-Identifier: BSD-3-Clause
// Gain identification: identify_gain (C++) and gain_ (C) on the same cases.
#include <array>
#include <limits>
#include <optional>

#include "czcs.h"
#include "czcs.hpp"
#include "support.hpp"

namespace {

constexpr float nan_f = std::numeric_limits<float>::quiet_NaN();
constexpr float inf_f = std::numeric_limits<float>::infinity();

struct GainCase {
  const char* what;
  std::array<float, 4> band1;  // band-1 slopes of gains 1..4
  float slp1;
  std::optional<std::int32_t> expected;  // nullopt: no winner
};

constexpr std::array<float, 4> builtin{0.04452f, 0.03598f, 0.02968f, 0.02113f};

const GainCase cases[] = {
    {"exact gain 1", builtin, 0.04452f, 1},
    {"exact gain 3", builtin, 0.02968f, 3},
    {"above all: largest slope", builtin, 0.5f, 1},
    {"zero: smallest slope", builtin, 0.0f, 4},
    {"negative: smallest slope", builtin, -0.01f, 4},
    {"between gains 1 and 2, nearer 2", builtin, 0.040f, 2},
    {"too far from all", builtin, 1e6f, std::nullopt},
    {"NaN slope", builtin, nan_f, std::nullopt},
    {"infinite slope", builtin, inf_f, std::nullopt},
    {"-infinite slope", builtin, -inf_f, std::nullopt},
    {"tie of gains 1 and 2: lower wins", {0.25f, 0.75f, 2.0f, 3.0f}, 0.5f, 1},
    {"tie of gains 2 and 3: lower wins", {3.0f, 0.75f, 0.25f, 2.0f}, 0.5f, 2},
    {"NaN candidate never chosen", {nan_f, 0.75f, 2.0f, 3.0f}, 0.0f, 2},
    {"all candidates NaN", {nan_f, nan_f, nan_f, nan_f}, 0.0f, std::nullopt},
    {"all 99999 or more away", {-99999.0f, 99999.0f, 2e5f, -1e9f}, 0.0f, std::nullopt},
    {"just under 99999 away wins", {99998.0f, 2e5f, 3e5f, 4e5f}, 0.0f, 1},
};

TEST(GainIdentification, CasesThroughCppAndC) {
  for (const GainCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(czcs::identify_gain(c.slp1, c.band1), c.expected);

    // gain_ reads every fourth value of a 4x4 table; the other rows hold
    // values that would win if they were read.
    float table[16];
    for (int k = 0; k < 4; ++k) {
      table[4 * k] = c.band1[static_cast<std::size_t>(k)];
      table[4 * k + 1] = table[4 * k + 2] = table[4 * k + 3] = c.slp1;
    }
    std::int32_t igain = -7;
    gain_(&c.slp1, table, &igain);
    EXPECT_EQ(igain, c.expected.value_or(-7));
    EXPECT_EQ(czcs::identify_gain(c.slp1, std::span<const float, 16>(table)), c.expected);
  }
}

TEST(GainIdentification, Gain_ReadsOnlyThirteenElements) {
  // A table of 13 floats is enough: elements 0, 4, 8 and 12.
  const float table[13] = {0.04452f, 9, 9, 9, 0.03598f, 9, 9, 9, 0.02968f, 9, 9, 9, 0.02113f};
  const float slp1 = 0.03f;
  std::int32_t igain = 0;
  gain_(&slp1, table, &igain);
  EXPECT_EQ(igain, 3);
}

TEST(GainIdentification, BuiltinTableIsTheOneUsed) {
  const czcs::SlopeTable& t = czcs::builtin_slope_table();
  // Exact bits of the band-1 and band-4 slopes, gains 1 and 4.
  EXPECT_EQ(czcs_test::bits(t[0]), 0x3d365a9bu);   // 0.04452
  EXPECT_EQ(czcs_test::bits(t[12]), 0x3cad18d2u);  // 0.02113
  EXPECT_EQ(czcs_test::bits(t[15]), 0x3baf4f0eu);  // 0.00535
  for (const GainCase& c : cases) {
    if (c.band1 == builtin) {
      EXPECT_EQ(czcs::identify_gain(c.slp1), c.expected) << c.what;
    }
  }
}

}  // namespace
