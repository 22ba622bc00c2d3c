// SPDX-License-Identifier: BSD-3-Clause
// czcs-scene -- calibrate and geolocate a small synthetic CZCS scene.
//
// Usage: czcs-scene [--csv FILE] [--help] [--version]
//
// Six scan lines, two each at tilts of +20, 0 and -20 degrees, with a
// small attitude, calibration slopes and offsets of gain 2, pixel
// latitudes laid out by the scan geometry, and raw counts that vary along
// the line.  For each line the program prints pixels 1,
// 492, 984, 1476 and 1968: latitude, the five radiances, the satellite
// zenith and azimuth.  With --csv it writes every pixel of every line,
// whole or not at all (a temporary file renamed when complete).
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "czcs.hpp"

namespace {

constexpr int npix = czcs::pixels_per_line;

struct ScanLine {
  float tilt;
  czcs::Attitude att;
  std::array<float, 5> slp;
  std::array<float, 5> ofs;
  std::array<float, npix> xlat;
  std::vector<std::int16_t> counts;  // 5 per pixel, band fastest
};

// A northbound pass near 30 N.  The pixel latitudes follow from the
// sub-satellite latitude of the line and each pixel's line of sight, on a
// sphere: sin(lat) = sin(lat_s) cos(rth) + cos(lat_s) sin(rth) cos(psi),
// with psi the look azimuth from north (the track heads delta west of
// north, delta the track angle of an orbit plane 9.28 degrees from the
// polar axis).  Lines follow each other 0.0075 degrees apart.
ScanLine make_line(int line, float tilt) {
  ScanLine s;
  s.tilt = tilt;
  s.att = {.roll = 0.12f, .pitch = -0.08f, .yaw = 0.03f};
  s.slp = {0.03598f, 0.02493f, 0.02015f, 0.00897f, 0.0148f};
  s.ofs = {0.0f, 0.0f, 0.0f, 0.0f, 1.2f};
  const double rad = 1.0 / czcs::default_radeg;
  const double lat_s = (30.0 + 0.0075 * line) * rad;
  const double delta = std::asin(std::sin(czcs::orbit_plane_angle * rad) / std::cos(lat_s));
  for (int i = 0; i < npix; ++i) {
    const czcs::LineOfSight l = czcs::line_of_sight(czcs::default_radeg, czcs::radius_ratio, tilt,
                                                    czcs::scan_angle(i + 1), s.att);
    const double sin_lat = std::sin(lat_s) * std::cos(l.rth) +
                           std::cos(lat_s) * std::sin(l.rth) * std::cos(l.rpsi - delta);
    s.xlat[static_cast<std::size_t>(i)] = static_cast<float>(std::asin(sin_lat) / rad);
  }
  s.counts.resize(5 * npix);
  for (int i = 0; i < npix; ++i) {
    const double x = (i + 1 - 984) / 984.0;
    const double limb = 1.0 + 0.35 * x * x;  // more path radiance toward the edges
    const int base[5] = {95, 80, 70, 40, 120};
    for (int b = 0; b < 5; ++b) {
      const double v = base[b] * limb + 6.0 * std::sin(0.013 * i + b + line);
      s.counts[static_cast<std::size_t>(5 * i + b)] = static_cast<std::int16_t>(std::lround(v));
    }
  }
  return s;
}

const char usage[] =
    "usage: czcs-scene [--csv FILE] [--help] [--version]\n"
    "\n"
    "Calibrates and geolocates a synthetic CZCS scene of six scan lines (tilts\n"
    "+20, 0 and -20 degrees) with libczcs and prints pixels 1, 492, 984, 1476\n"
    "and 1968 of each line: latitude (degrees), the radiances L1 to L5 (bands\n"
    "1 to 4 in mW cm-2 sr-1 um-1, band 5 in the unit of its slope and offset),\n"
    "the satellite zenith angle and azimuth (degrees, azimuth clockwise from\n"
    "north).\n"
    "\n"
    "  --csv FILE   also write every pixel of every line to FILE as CSV\n"
    "               (written whole: a temporary file renamed when complete)\n"
    "  --help       print this text and exit\n"
    "  --version    print the library's version and exit\n"
    "\n"
    "Exit status: 0 on success, 1 when FILE cannot be written, 2 for bad usage.\n";

// Writes to a temporary name beside the target, renamed over it when the
// file is complete.
struct WholeFile {
  std::string path, tmp;
  std::FILE* f = nullptr;
  explicit WholeFile(const char* p)
      : path(p), tmp(path + ".tmp-" + std::to_string(static_cast<long>(getpid()))) {
    f = std::fopen(tmp.c_str(), "w");
  }
  bool commit() {
    const bool ok = std::fclose(f) == 0 && std::rename(tmp.c_str(), path.c_str()) == 0;
    f = nullptr;
    if (!ok) std::remove(tmp.c_str());
    return ok;
  }
  ~WholeFile() {
    if (f) {
      std::fclose(f);
      std::remove(tmp.c_str());
    }
  }
};

}  // namespace

int main(int argc, char** argv) {
  const char* csv_path = nullptr;
  for (int a = 1; a < argc; ++a) {
    if (std::strcmp(argv[a], "--csv") == 0 && a + 1 < argc) {
      csv_path = argv[++a];
    } else if (std::strcmp(argv[a], "--help") == 0) {
      std::fputs(usage, stdout);
      return 0;
    } else if (std::strcmp(argv[a], "--version") == 0) {
      std::printf("czcs-scene (libczcs) %s\n", czcs::version);
      return 0;
    } else {
      std::fputs(usage, stderr);
      return 2;
    }
  }
  std::unique_ptr<WholeFile> out;
  std::FILE* csv = nullptr;
  if (csv_path) {
    out = std::make_unique<WholeFile>(csv_path);
    csv = out->f;
    if (!csv) {
      std::perror(csv_path);
      return 1;
    }
    std::fprintf(csv, "# rad1..rad4: mW cm-2 sr-1 um-1; rad5: unit of its slope and offset; "
                      "lat, senz, sena: degrees\n");
    std::fprintf(csv, "line,tilt,pixel,lat,rad1,rad2,rad3,rad4,rad5,senz,sena\n");
  }

  const float tilts[6] = {20.0f, 20.0f, 0.0f, 0.0f, -20.0f, -20.0f};
  const std::int32_t orbit = 12000;
  czcs::Calibrator cal(orbit);
  czcs::ScanGeometry geometry;
  std::int32_t igain = 0;
  std::vector<float> rad(5 * npix);
  std::array<float, npix> senz, sena;

  std::printf(
      "CZCS synthetic scene, orbit %d, decay factors %.4f %.4f %.4f %.4f\n", cal.orbit(),
      static_cast<double>(cal.decay_factors()[0]), static_cast<double>(cal.decay_factors()[1]),
      static_cast<double>(cal.decay_factors()[2]), static_cast<double>(cal.decay_factors()[3]));
  for (int line = 0; line < 6; ++line) {
    const ScanLine s = make_line(line, tilts[line]);
    cal.calibrate_pixels(s.slp, s.ofs, s.counts, igain, rad);
    geometry.angles(czcs::default_pi, czcs::default_radeg, s.tilt, s.att, s.xlat, senz, sena);

    std::printf("\nline %d  tilt %+5.1f  gain %d\n", line + 1, static_cast<double>(s.tilt), igain);
    std::printf("%6s %8s %8s %8s %8s %8s %8s %8s %8s\n", "pixel", "lat", "L1", "L2", "L3", "L4",
                "L5", "senz", "sena");
    if (line == 0)
      std::printf("%6s %8s %44s %8s %8s\n", "", "deg", "L1-L4 mW cm-2 sr-1 um-1, L5 its own unit",
                  "deg", "deg");
    for (int ip : {1, 492, 984, 1476, 1968}) {
      const auto i = static_cast<std::size_t>(ip - 1);
      std::printf("%6d %8.3f", ip, static_cast<double>(s.xlat[i]));
      for (int b = 0; b < 5; ++b)
        std::printf(" %8.4f", static_cast<double>(rad[5 * i + static_cast<std::size_t>(b)]));
      std::printf(" %8.3f %8.3f\n", static_cast<double>(senz[i]), static_cast<double>(sena[i]));
    }
    if (csv) {
      for (std::size_t i = 0; i < npix; ++i) {
        std::fprintf(csv, "%d,%g,%zu,%.9g", line + 1, static_cast<double>(s.tilt), i + 1,
                     static_cast<double>(s.xlat[i]));
        for (std::size_t b = 0; b < 5; ++b)
          std::fprintf(csv, ",%.9g", static_cast<double>(rad[5 * i + b]));
        std::fprintf(csv, ",%.9g,%.9g\n", static_cast<double>(senz[i]),
                     static_cast<double>(sena[i]));
      }
    }
  }
  if (out && !out->commit()) {
    std::perror(csv_path);
    return 1;
  }
  return 0;
}
