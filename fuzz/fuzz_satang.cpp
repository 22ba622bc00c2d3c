// SPDX-License-Identifier: BSD-3-Clause
// satang_: every zenith and azimuth written, in [0, 90] and [0, 360] or
// not-a-number; latitudes and longitudes untouched; the same bits as the
// recomputing C++ routine, across the reuse of the per-thread table from
// one input to the next.
#include <array>
#include <cmath>

#include "czcs.h"
#include "czcs.hpp"
#include "input.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  constexpr std::size_t N = czcs::pixels_per_line;
  czcs_fuzz::Reader in(data, size);
  const std::uint8_t mode = in.take<std::uint8_t>();
  // Ordinary pi and radeg most of the time, so that the geometry runs.
  double pi = (mode & 1) ? in.take<double>() : czcs::default_pi;
  double radeg = (mode & 2) ? in.take<double>() : czcs::default_radeg;
  float tilt = in.take<float>(), roll = in.take<float>(), pitch = in.take<float>(),
        yaw = in.take<float>();
  static std::array<float, N> xlat, xlon, xlat0, xlon0, senz, sena, senz2, sena2;
  // A base latitude and a step, then raw values for the first pixels.
  const float base = in.take<float>(), step = in.take<float>();
  for (std::size_t i = 0; i < N; ++i) {
    xlat[i] = base + step * static_cast<float>(static_cast<int>(i) - 983);
    xlon[i] = static_cast<float>(i);
  }
  for (std::size_t i = 0; i < N && in.left() >= 6; i += 1 + in.take<std::uint16_t>() % 97)
    xlat[i] = in.take<float>();
  xlat0 = xlat;
  xlon0 = xlon;
  senz.fill(sentinel_float());
  sena.fill(sentinel_float());
  satang_(&pi, &radeg, &tilt, &roll, &pitch, &yaw, xlon.data(), xlat.data(), senz.data(),
          sena.data());
  czcs::scan_line_angles(pi, radeg, tilt, {.roll = roll, .pitch = pitch, .yaw = yaw}, xlat, senz2,
                         sena2);
  const bool ordinary = pi == czcs::default_pi && radeg == czcs::default_radeg;
  for (std::size_t i = 0; i < N; ++i) {
    FUZZ_REQUIRE(std::bit_cast<std::uint32_t>(senz[i]) != sentinel_f);
    FUZZ_REQUIRE(std::bit_cast<std::uint32_t>(sena[i]) != sentinel_f);
    FUZZ_REQUIRE(czcs_fuzz::same_value(senz[i], senz2[i]) &&
                 czcs_fuzz::same_value(sena[i], sena2[i]));
    FUZZ_REQUIRE(czcs_fuzz::same_bits(xlat[i], xlat0[i]) &&
                 czcs_fuzz::same_bits(xlon[i], xlon0[i]));
    if (ordinary) {
      FUZZ_REQUIRE(std::isnan(senz[i]) || (senz[i] >= 0.0f && senz[i] <= 90.0f));
      FUZZ_REQUIRE(std::isnan(sena[i]) || (sena[i] >= 0.0f && sena[i] <= 360.0f));
    }
  }
  return 0;
}
