// SPDX-License-Identifier: BSD-3-Clause
// The C++ calibrator in fresh objects: calibrate() throws exactly when
// the gain to use is outside 1..4 and then changes nothing; bands 1..4
// are not-a-number exactly when the decay factors are (orbit below 1);
// calibrate_pixels gives the bits of calibrate() per pixel; the unchecked
// path gives the same bits, and not-a-number for a gain outside 1..4.
#include <array>
#include <cmath>
#include <stdexcept>
#include <vector>

#include "czcs.hpp"
#include "input.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  czcs_fuzz::Reader in(data, size);
  const std::int32_t orbit = in.take<std::int32_t>();
  czcs::Calibrator checked = czcs::Calibrator::unchecked(orbit);
  czcs::Calibrator lines = checked, raw = checked;
  const bool decay_nan = orbit < 1;
  for (float g : checked.decay_factors()) FUZZ_REQUIRE(std::isnan(g) == decay_nan);
  std::int32_t g1 = in.take<std::int32_t>(), g2 = g1, g3 = g1;
  while (!in.empty()) {
    const std::uint8_t op = in.take<std::uint8_t>();
    if (op & 1) g1 = g2 = g3 = in.take<std::int32_t>();
    std::array<float, 5> slp, ofs;
    for (int b = 0; b < 5; ++b) {
      slp[static_cast<std::size_t>(b)] = (op & 2) ? in.take<float>() : 0.02968f;
      ofs[static_cast<std::size_t>(b)] = in.take<float>();
    }
    const std::size_t npix = 1 + (op >> 2) % 9;
    std::vector<std::int16_t> n(npix * 5);
    for (auto& c : n) c = in.take<std::int16_t>();
    std::vector<float> r1(n.size(), sentinel_float()), r2(n.size(), sentinel_float()),
        r3(n.size(), sentinel_float());

    const float slope_before = checked.band1_slope();
    const std::int32_t gain_before = g1;
    bool threw = false;
    try {
      for (std::size_t p = 0; p < npix; ++p)
        checked.calibrate(slp, ofs, std::span<const std::int16_t, 5>(&n[5 * p], 5), g1,
                          std::span<float, 5>(&r1[5 * p], 5));
    } catch (const std::invalid_argument&) {
      threw = true;
      FUZZ_REQUIRE(g1 == gain_before && (g1 < 1 || g1 > 4));
      FUZZ_REQUIRE(czcs_fuzz::same_bits(checked.band1_slope(), slope_before));
      FUZZ_REQUIRE(std::bit_cast<std::uint32_t>(r1[0]) == sentinel_f);
    }
    bool threw_line = false;
    try {
      lines.calibrate_pixels(slp, ofs, n, g2, r2);
    } catch (const std::invalid_argument&) {
      threw_line = true;
    }
    FUZZ_REQUIRE(threw == threw_line);
    for (std::size_t p = 0; p < npix; ++p)
      raw.calibrate_unchecked(slp.data(), ofs.data(), &n[5 * p], g3, &r3[5 * p]);
    FUZZ_REQUIRE(g3 == g1 || threw);
    if (threw) {
      // The unchecked path went on with the bad gain: not-a-number.
      for (std::size_t p = 0; p < npix; ++p)
        for (int b = 0; b < 4; ++b)
          FUZZ_REQUIRE(std::isnan(r3[5 * p + static_cast<std::size_t>(b)]));
      // Keep the three objects in step: the checked ones did not move.
      raw = checked;
      g3 = g1;
      continue;
    }
    FUZZ_REQUIRE(g1 == g2 && (g1 == gain_before || (g1 >= 1 && g1 <= 4)));
    for (std::size_t i = 0; i < n.size(); ++i) {
      FUZZ_REQUIRE(std::bit_cast<std::uint32_t>(r1[i]) != sentinel_f);
      FUZZ_REQUIRE(czcs_fuzz::same_value(r1[i], r2[i]) && czcs_fuzz::same_value(r1[i], r3[i]));
      if (i % 5 != 4) FUZZ_REQUIRE(std::isnan(r1[i]) == decay_nan);
    }
  }
  return 0;
}
