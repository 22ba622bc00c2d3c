// SPDX-License-Identifier: BSD-3-Clause
// czsuba_: all three results written, inputs untouched, the same bits as
// the C++ function; rths never negative; the untilted look azimuth one of
// its two constants.
#include <cmath>

#include "czcs.h"
#include "czcs.hpp"
#include "input.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  czcs_fuzz::Reader in(data, size);
  // Three doubles then four floats use the first 40 input bytes; changing this order changes what
  // saved corpus files mean.
  const double radeg0 = in.take<double>(), radrat0 = in.take<double>(), xnu0 = in.take<double>();
  const float tilt0 = in.take<float>(), pitch0 = in.take<float>(), roll0 = in.take<float>(),
              yaw0 = in.take<float>();
  double radeg = radeg0, radrat = radrat0, xnu = xnu0;
  float tilt = tilt0, pitch = pitch0, roll = roll0, yaw = yaw0;
  double rpsi = sentinel_double(), rths = sentinel_double(), rth = sentinel_double();
  czsuba_(&radeg, &radrat, &tilt, &xnu, &pitch, &roll, &yaw, &rpsi, &rths, &rth);
  // The sentinel is itself a NaN, so only its bit pattern can tell an unwritten result from a
  // computed NaN.
  FUZZ_REQUIRE(std::bit_cast<std::uint64_t>(rpsi) != sentinel_d);
  FUZZ_REQUIRE(std::bit_cast<std::uint64_t>(rths) != sentinel_d);
  FUZZ_REQUIRE(std::bit_cast<std::uint64_t>(rth) != sentinel_d);
  // Compared as bits because inputs may be NaN, which never equals itself under ==.
  FUZZ_REQUIRE(czcs_fuzz::same_bits(radeg, radeg0) && czcs_fuzz::same_bits(radrat, radrat0) &&
               czcs_fuzz::same_bits(xnu, xnu0) && czcs_fuzz::same_bits(tilt, tilt0) &&
               czcs_fuzz::same_bits(pitch, pitch0) && czcs_fuzz::same_bits(roll, roll0) &&
               czcs_fuzz::same_bits(yaw, yaw0));
  FUZZ_REQUIRE(std::isnan(rths) || rths >= 0.0);
  // A tilt of -0.0f also enters here, as does empty input, which decodes to zeros. A NaN rpsi
  // fails, whatever the other arguments hold.
  if (tilt == 0.0f) FUZZ_REQUIRE(rpsi == 1.5707963705062866 || rpsi == 4.71238911151886);
  const czcs::LineOfSight l =
      czcs::line_of_sight(radeg, radrat, tilt, xnu, {.roll = roll, .pitch = pitch, .yaw = yaw});
  // Stricter than same_value: even NaN results must agree in every bit.
  FUZZ_REQUIRE(czcs_fuzz::same_bits(l.rpsi, rpsi) && czcs_fuzz::same_bits(l.rths, rths) &&
               czcs_fuzz::same_bits(l.rth, rth));
  return 0;
}
