// SPDX-License-Identifier: BSD-3-Clause
// The committed digests.  Calibration is pure IEEE single precision, so
// its digest holds on every conforming machine.  The geometry calls the
// platform's libm, whose variants differ in a last bit now and then, so
// its digest is checked only on a C library and CPU class recorded with it.
#include "digest.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

namespace {

std::string hex(std::uint64_t v) {
  char buf[17];
  std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(v));
  return buf;
}

TEST(Digest, CalibrationMatchesTheCommittedDigest) {
  std::ifstream in(CZCS_DIGESTS_FILE);
  ASSERT_TRUE(in) << CZCS_DIGESTS_FILE;
  std::string kind, value;
  while (in >> kind >> value) {
    if (kind == "calibration") {
      EXPECT_EQ(hex(czcs_digest::calibration_digest()), value);
      return;
    }
    std::getline(in, kind);
  }
  FAIL() << "no calibration digest in " << CZCS_DIGESTS_FILE;
}

TEST(Digest, GeometryMatchesTheDigestOfThisLibcAndCpuClass) {
  std::ifstream in(CZCS_DIGESTS_FILE);
  ASSERT_TRUE(in) << CZCS_DIGESTS_FILE;
  const std::string here = czcs_digest::libc_version() + " " + czcs_digest::cpu_class();
  std::string line, recorded;
  while (std::getline(in, line)) {
    std::istringstream s(line);
    std::string kind, value, rest;
    s >> kind >> value;
    std::getline(s >> std::ws, rest);
    if (kind != "geometry") continue;
    recorded += "\n  " + rest;
    if (rest == here) {
      EXPECT_EQ(hex(czcs_digest::geometry_digest()), value) << here;
      return;
    }
  }
  GTEST_SKIP() << "no geometry digest recorded for " << here << "; recorded:" << recorded;
}

}  // namespace
