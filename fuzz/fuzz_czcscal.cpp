// SPDX-License-Identifier: BSD-3-Clause
// czcscal_: sequences of calls that change the slopes and the gain
// variable.  All five radiances are written; bands 1..4 are not-a-number
// exactly when the gain used is outside 1..4 or the process's decay
// factors are (first orbit below 1); igain changes only to 1..4; the
// orbit is written only by the first call; read-only arguments stay.
#include <cmath>

#include "czcs.h"
#include "czcs.hpp"
#include "input.hpp"

namespace {
bool first_call_done = false;
bool decay_nan = false;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  czcs_fuzz::Reader in(data, size);
  std::int32_t igain = in.take<std::int32_t>();
  while (!in.empty()) {
    const std::uint8_t op = in.take<std::uint8_t>();
    if (op & 1) igain = in.take<std::int32_t>();  // the caller changes its gain variable
    float slp[5], ofs[5], slp_copy[5], ofs_copy[5];
    std::int16_t icnt[5], icnt_copy[5];
    for (int b = 0; b < 5; ++b) {
      slp_copy[b] = slp[b] = (op & 2) ? in.take<float>() : 0.03598f;
      ofs_copy[b] = ofs[b] = in.take<float>();
      icnt_copy[b] = icnt[b] = in.take<std::int16_t>();
    }
    const std::int32_t orbit_given = in.take<std::int32_t>();
    std::int32_t iorb = orbit_given;
    const std::int32_t gain_before = igain;
    float rad[5];
    for (float& r : rad) r = sentinel_float();
    czcscal_(&iorb, slp, ofs, icnt, &igain, rad);
    if (!first_call_done) {
      first_call_done = true;
      decay_nan = orbit_given < 1;
      FUZZ_REQUIRE(iorb == (orbit_given > 39000 ? 39000 : orbit_given));
    } else {
      FUZZ_REQUIRE(iorb == orbit_given);
    }
    FUZZ_REQUIRE(igain == gain_before || (igain >= 1 && igain <= 4));
    const bool bad = decay_nan || igain < 1 || igain > 4;
    for (int b = 0; b < 5; ++b) FUZZ_REQUIRE(std::bit_cast<std::uint32_t>(rad[b]) != sentinel_f);
    for (int b = 0; b < 4; ++b) FUZZ_REQUIRE(std::isnan(rad[b]) == bad);
    const float band5 = static_cast<float>(icnt[4]) * slp[4] + ofs[4];
    FUZZ_REQUIRE(czcs_fuzz::same_bits(rad[4], band5) || (std::isnan(rad[4]) && std::isnan(band5)));
    for (int b = 0; b < 5; ++b) {
      FUZZ_REQUIRE(czcs_fuzz::same_bits(slp[b], slp_copy[b]));
      FUZZ_REQUIRE(czcs_fuzz::same_bits(ofs[b], ofs_copy[b]));
      FUZZ_REQUIRE(icnt[b] == icnt_copy[b]);
    }
  }
  return 0;
}
