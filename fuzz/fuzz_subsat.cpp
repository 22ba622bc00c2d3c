// SPDX-License-Identifier: BSD-3-Clause
// subsat_: ylats written, xlons never touched, inputs untouched, pi and
// xlon without effect.
#include <cmath>

#include "czcs.h"
#include "czcs.hpp"
#include "input.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  czcs_fuzz::Reader in(data, size);
  const double pi0 = in.take<double>(), radeg0 = in.take<double>(), xinclp0 = in.take<double>(),
               radrat0 = in.take<double>(), xnu0 = in.take<double>();
  const float xlat0 = in.take<float>(), xlon0 = in.take<float>(), tilt0 = in.take<float>(),
              pitch0 = in.take<float>(), roll0 = in.take<float>(), yaw0 = in.take<float>();
  double pi = pi0, radeg = radeg0, xinclp = xinclp0, radrat = radrat0, xnu = xnu0;
  float xlat = xlat0, xlon = xlon0, tilt = tilt0, pitch = pitch0, roll = roll0, yaw = yaw0;
  double ylats = sentinel_double(), xlons = sentinel_double();
  subsat_(&pi, &radeg, &xlat, &xlon, &xinclp, &radrat, &tilt, &xnu, &pitch, &roll, &yaw, &ylats,
          &xlons);
  FUZZ_REQUIRE(std::bit_cast<std::uint64_t>(ylats) != sentinel_d);
  FUZZ_REQUIRE(std::bit_cast<std::uint64_t>(xlons) == sentinel_d);
  using czcs_fuzz::same_bits;
  FUZZ_REQUIRE(same_bits(pi, pi0) && same_bits(radeg, radeg0) && same_bits(xinclp, xinclp0) &&
               same_bits(radrat, radrat0) && same_bits(xnu, xnu0) && same_bits(xlat, xlat0) &&
               same_bits(xlon, xlon0) && same_bits(tilt, tilt0) && same_bits(pitch, pitch0) &&
               same_bits(roll, roll0) && same_bits(yaw, yaw0));
  // Another pi and xlon: the same bits.
  double pi2 = std::nan(""), ylats2 = 0, xlons2 = 0;
  float xlon2 = -xlon0;
  subsat_(&pi2, &radeg, &xlat, &xlon2, &xinclp, &radrat, &tilt, &xnu, &pitch, &roll, &yaw, &ylats2,
          &xlons2);
  FUZZ_REQUIRE(same_bits(ylats, ylats2));
  // The C++ call with named attitude angles: subsat_ passes every argument
  // to its place (pitch before roll in the C list).
  const double want = czcs::subsatellite_latitude(radeg0, xlat0, xinclp0, radrat0, tilt0, xnu0,
                                                  {.roll = roll0, .pitch = pitch0, .yaw = yaw0});
  FUZZ_REQUIRE(same_bits(ylats, want));
  return 0;
}
