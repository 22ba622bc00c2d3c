// SPDX-License-Identifier: BSD-3-Clause
// czcs_variant_outputs -- the geometry's outputs on fixed inputs, as raw
// bits, so that two runs under different libm variants can be compared
// output by output (which outputs differ between glibc's variants, and how
// often):
//
//   czcs_variant_outputs A && GLIBC_TUNABLES=glibc.cpu.hwcaps=-AVX2,-FMA czcs_variant_outputs B
//   bench/compare_variants.sh A B
//
// Writes DIR/rpsi, rths, rth (a million lines of sight, random tilt, scan
// angle and attitude), DIR/ylats (100,000 sub-satellite latitudes), and
// DIR/senz, DIR/sena (1000 scan lines of 1968 pixels).
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "czcs.h"
#include "czcs.hpp"

namespace {

template <class T>
bool save(const std::string& path, const std::vector<T>& v) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = std::fwrite(v.data(), sizeof(T), v.size(), f) == v.size();
  return std::fclose(f) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: czcs_variant_outputs DIR\n");
    return 2;
  }
  const std::string dir = argv[1];
  std::mt19937_64 rng(7);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  auto uni = [&](double a, double b) { return a + (b - a) * u(rng); };
  const double radeg = czcs::default_radeg, rr = czcs::radius_ratio;
  std::vector<double> rpsi, rths, rth, ylats;
  for (int i = 0; i < 1000000; ++i) {
    const float tilt = i % 7 == 0 ? 0.0f : static_cast<float>(uni(-25, 25));
    const double xnu = uni(-45, 45);
    const czcs::Attitude a = i % 3 == 0 ? czcs::Attitude{}
                                        : czcs::Attitude{static_cast<float>(uni(-2, 2)),
                                                         static_cast<float>(uni(-2, 2)),
                                                         static_cast<float>(uni(-2, 2))};
    const czcs::LineOfSight l = czcs::line_of_sight(radeg, rr, tilt, xnu, a);
    rpsi.push_back(l.rpsi);
    rths.push_back(l.rths);
    rth.push_back(l.rth);
    if (i % 10 == 0)
      ylats.push_back(czcs::subsatellite_latitude(radeg, static_cast<float>(uni(-80, 80)),
                                                  czcs::orbit_plane_angle, rr, tilt, xnu, a));
  }
  std::vector<float> senz, sena;
  std::vector<float> xlat(czcs::pixels_per_line), xlon(czcs::pixels_per_line),
      z(czcs::pixels_per_line), s(czcs::pixels_per_line);
  const double pi = czcs::default_pi;
  for (int line = 0; line < 1000; ++line) {
    const float tilt = line % 3 == 0 ? 0.0f : static_cast<float>(uni(-21, 21));
    const float roll = static_cast<float>(uni(-0.5, 0.5)), pitch = static_cast<float>(uni(-0.5, 0.5)),
                yaw = static_cast<float>(uni(-0.5, 0.5));
    const double centre = uni(-75, 75);
    for (std::size_t i = 0; i < xlat.size(); ++i)
      xlat[i] = static_cast<float>(centre + 1.3e-3 * (static_cast<double>(i) - 983.0));
    satang_(&pi, &radeg, &tilt, &roll, &pitch, &yaw, xlon.data(), xlat.data(), z.data(), s.data());
    senz.insert(senz.end(), z.begin(), z.end());
    sena.insert(sena.end(), s.begin(), s.end());
  }
  const bool ok = save(dir + "/rpsi", rpsi) && save(dir + "/rths", rths) && save(dir + "/rth", rth) &&
                  save(dir + "/ylats", ylats) && save(dir + "/senz", senz) &&
                  save(dir + "/sena", sena);
  if (!ok) std::perror(dir.c_str());
  return ok ? 0 : 1;
}
