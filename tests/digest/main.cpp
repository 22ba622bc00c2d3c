// SPDX-License-Identifier: BSD-3-Clause
// czcs_digest -- prints the digests of all output bits of a fixed set of
// inputs, with the C library and CPU class the geometry digest rests on.
#include <cstdio>

#include "digest.hpp"

int main() {
  std::printf("calibration %016llx\n",
              static_cast<unsigned long long>(czcs_digest::calibration_digest()));
  std::printf("geometry %016llx %s %s\n",
              static_cast<unsigned long long>(czcs_digest::geometry_digest()),
              czcs_digest::libc_version().c_str(), czcs_digest::cpu_class().c_str());
  return 0;
}
