// SPDX-License-Identifier: BSD-3-Clause
// gain_: igain ends 1..4 or as the caller left it; the table and slope
// are not written; the result is the nearest of the candidates.
#include <cmath>

#include "czcs.h"
#include "czcs.hpp"
#include "input.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  czcs_fuzz::Reader in(data, size);
  const float slp1 = in.take<float>();
  float table[16], copy[16];
  for (int i = 0; i < 16; ++i) copy[i] = table[i] = in.take<float>();
  const std::int32_t before = in.take<std::int32_t>();
  std::int32_t igain = before;
  gain_(&slp1, table, &igain);
  FUZZ_REQUIRE((igain >= 1 && igain <= 4) || igain == before);
  for (int i = 0; i < 16; ++i) FUZZ_REQUIRE(czcs_fuzz::same_bits(table[i], copy[i]));
  // The C++ function agrees, and a winner is the nearest candidate:
  // within 99999, none strictly nearer, none as near with a lower number.
  const auto k = czcs::identify_gain(slp1, std::span<const float, 16>(table));
  FUZZ_REQUIRE(k ? *k == igain : igain == before);
  if (k) {
    const float d = std::fabs(slp1 - table[4 * (*k - 1)]);
    FUZZ_REQUIRE(d < 99999.0f);
    for (int c = 1; c <= 4; ++c) {
      const float dc = std::fabs(slp1 - table[4 * (c - 1)]);
      FUZZ_REQUIRE(!(dc < d) && !(c < *k && dc == d));
    }
  }
  return 0;
}
