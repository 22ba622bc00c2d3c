// SPDX-License-Identifier: BSD-3-Clause
// Errors of the library's viewing geometry against the exact simulation.
#ifndef CZCS_TESTS_ACCURACY_MEASURE_HPP
#define CZCS_TESTS_ACCURACY_MEASURE_HPP

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "czcs.h"
#include "czcs.hpp"
#include "simulation.hpp"

namespace czcs_accuracy {

constexpr int npix = czcs::pixels_per_line;

// Sorted absolute errors and their order statistics.
struct Stats {
  std::vector<double> e;
  void add(double x) { e.push_back(std::fabs(x)); }
  void finish() { std::sort(e.begin(), e.end()); }
  double quantile(double q) const {
    return e.empty() ? 0.0 : e[static_cast<std::size_t>(q * static_cast<double>(e.size() - 1))];
  }
  double max() const { return e.empty() ? 0.0 : e.back(); }
  double median() const { return quantile(0.5); }
  double p95() const { return quantile(0.95); }
};

struct Errors {
  Stats zenith;         // degrees, every pixel (the untilted nadir pixel apart)
  Stats azimuth;        // degrees, pixels not seen nearly due north or south
  Stats azimuth_ns;     // degrees, pixels seen within 2 degrees of due north or south
  Stats azimuth_near;   // degrees, pixels within 1 degree of zenith (but the nadir pixel)
  Stats subsatellite;   // degrees, subsat_ on the true reference-pixel latitude
  Stats nadir_azimuth;  // the untilted nadir pixel, whose azimuth is undefined
  int missed = 0;       // lines of sight that miss the Earth
};

struct Case {
  float tilt = 0.0f;
  czcs::Attitude att{};  // given to satang_ and applied exactly in the simulation
  bool northbound = true;
};

// One scan line at sub-satellite latitude lat (degrees).  The true
// latitudes, rounded to float, go to satang_; the true latitude of the
// reference pixel at the reference scan angle goes to subsat_.
inline void measure_line(const Case& c, double lat, Errors& out,
                         std::array<czcs_sim::View, npix>* truth = nullptr,
                         std::array<float, npix>* senz_out = nullptr,
                         std::array<float, npix>* sena_out = nullptr) {
  using namespace czcs_sim;
  const Spacecraft s = spacecraft(lat * deg, c.northbound);
  const double h = static_cast<double>(c.tilt) / 2.0 * deg;
  auto los = [&](double nu_deg) {
    return attitude(mirror_line_of_sight(nu_deg * deg, h), static_cast<double>(c.att.roll) * deg,
                    static_cast<double>(c.att.pitch) * deg, static_cast<double>(c.att.yaw) * deg);
  };
  std::array<View, npix> v;
  std::array<float, npix> xlat, xlon{}, senz, sena;
  for (int ip = 1; ip <= npix; ++ip) {
    v[static_cast<std::size_t>(ip - 1)] = view(s, los(czcs::scan_angle(ip)));
    xlat[static_cast<std::size_t>(ip - 1)] =
        static_cast<float>(v[static_cast<std::size_t>(ip - 1)].lat / deg);
  }
  const double pi_arg = czcs::default_pi, radeg = czcs::default_radeg;
  satang_(&pi_arg, &radeg, &c.tilt, &c.att.roll, &c.att.pitch, &c.att.yaw, xlon.data(), xlat.data(),
          senz.data(), sena.data());
  for (std::size_t i = 0; i < static_cast<std::size_t>(npix); ++i) {
    if (!v[i].hit) {
      ++out.missed;
      continue;
    }
    const double da = azimuth_difference(sena[i], v[i].azimuth);
    if (c.tilt == 0.0f && i == 983 && std::fabs(v[i].zenith) < 1e-3) {
      out.nadir_azimuth.add(da);
      continue;
    }
    out.zenith.add(senz[i] - v[i].zenith);
    const double from_meridian = std::fabs(azimuth_difference(v[i].azimuth, 0.0));
    if (v[i].zenith < 1.0) {
      out.azimuth_near.add(da);
    } else if (from_meridian < 2.0 || from_meridian > 178.0) {
      out.azimuth_ns.add(da);
    } else {
      out.azimuth.add(da);
    }
  }
  const View ref = view(s, los(czcs::reference_scan_angle));
  if (ref.hit) {
    const float xlat_ref = static_cast<float>(ref.lat / deg);
    const double ylats =
        czcs::subsatellite_latitude(radeg, xlat_ref, czcs::orbit_plane_angle, czcs::radius_ratio,
                                    c.tilt, czcs::reference_scan_angle, c.att);
    out.subsatellite.add(ylats - lat);
  }
  if (truth) *truth = v;
  if (senz_out) *senz_out = senz;
  if (sena_out) *sena_out = sena;
}

// Lines at sub-satellite latitudes from lo to hi in steps of step.
inline Errors measure(const Case& c, double lo = -75.0, double hi = 75.0, double step = 2.5) {
  Errors e;
  for (double lat = lo; lat <= hi + 1e-9; lat += step) measure_line(c, lat, e);
  e.zenith.finish();
  e.azimuth.finish();
  e.azimuth_ns.finish();
  e.azimuth_near.finish();
  e.subsatellite.finish();
  e.nadir_azimuth.finish();
  return e;
}

}  // namespace czcs_accuracy

#endif
