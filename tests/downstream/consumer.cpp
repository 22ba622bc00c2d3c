// SPDX-License-Identifier: BSD-3-Clause
// A downstream C++ program: the C++ API and the C boundary from one package.
#include <array>
#include <cmath>
#include <cstdio>
#include <string>

#include "czcs.h"
#include "czcs.hpp"

int main() {
  czcs::Calibrator cal(5000);
  std::array<float, 5> slp{0.02113f, 0, 0, 0, 0.5f}, ofs{0, 0, 0, 0, 1.0f}, rad{};
  std::array<std::int16_t, 5> n{100, 100, 100, 100, 100};
  std::int32_t igain = 0;
  cal.calibrate(slp, ofs, n, igain, rad);
  std::array<float, czcs::pixels_per_line> lat, senz, sena;
  lat.fill(30.0f);
  czcs::scan_line_angles(czcs::default_pi, czcs::default_radeg, 0.0f, {}, lat, senz, sena);
  // One version, the same in the C macros and the C++ constants.
  const bool version_ok = std::string(czcs::version) == CZCS_VERSION_STRING &&
                          czcs::version_major == CZCS_VERSION_MAJOR &&
                          std::string(czcs::version) ==
                              std::to_string(CZCS_VERSION_MAJOR) + "." +
                                  std::to_string(CZCS_VERSION_MINOR) + "." +
                                  std::to_string(CZCS_VERSION_PATCH);
  const bool ok = igain == 4 && rad[4] == 51.0f && sena[983] == 180.0f && senz[983] == 0.0f &&
                  version_ok;
  std::printf("downstream consumer: %s\n", ok ? "ok" : "FAILED");
  return ok ? 0 : 1;
}
