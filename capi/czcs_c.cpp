// SPDX-License-Identifier: BSD-3-Clause
// The exported C routines: thin wrappers over the C++ core.
//
// Each wrapper turns addresses into values, calls a noexcept routine of
// the core and stores the results.  None can throw: every path they take
// is declared noexcept and reports out-of-domain input as not-a-number.
#include "common/exact_arithmetic.hpp"

#include <new>

#include "czcs.h"
#include "czcs/calibration.hpp"
#include "czcs/geometry.hpp"

namespace {

// The process-wide calibration state of czcscal_.  Zero when the library
// is loaded (no constructor runs, so no static-initialisation order to
// depend on); the first call builds the calibrator in place.  Unguarded,
// as czcscal_ is documented not to be called from two threads at once.
struct ProcessCalibration {
  alignas(czcs::Calibrator) unsigned char storage[sizeof(czcs::Calibrator)];
  int ifst;
};
constinit ProcessCalibration process_calibration{};

czcs::Calibrator& process_calibrator() noexcept {
  return *std::launder(reinterpret_cast<czcs::Calibrator*>(process_calibration.storage));
}

// satang_'s table of the last line's lines of sight, one per thread.
// constexpr-constructed and trivially destructible: no guard, no
// destructor registration, zero-initialised storage.
constinit thread_local czcs::ScanGeometry thread_scan_geometry;

}  // namespace

extern "C" {

void gain_(const float* slp1, const float* slptab, int32_t* igain) noexcept {
  if (auto k = czcs::identify_gain(*slp1, {slptab[0], slptab[4], slptab[8], slptab[12]})) {
    *igain = *k;
  }
}

void czcscal_(int32_t* iorb, const float* slp, const float* ofs, const int16_t* icnt,
              int32_t* igain, float* rad) noexcept {
  if (process_calibration.ifst == 0) {
    // A new calibrator remembers no band-1 slope, so the calibration
    // below identifies the gain, as the first call must.
    const int32_t orbit = *iorb;
    czcs::Calibrator* c =
        ::new (process_calibration.storage) czcs::Calibrator(czcs::Calibrator::unchecked(orbit));
    // Orbit numbers in no decay interval below the first break point are
    // not written back; larger ones are written back clamped.
    if (orbit >= czcs::Calibrator::first_orbit) *iorb = c->orbit();
    process_calibration.ifst = 1;
  }
  process_calibrator().calibrate_unchecked(slp, ofs, icnt, *igain, rad);
}

void czsuba_(const double* radeg, const double* radrat, const float* tilt, const double* xnu,
             const float* pitch, const float* roll, const float* yaw, double* rpsi, double* rths,
             double* rth) noexcept {
  const czcs::LineOfSight l = czcs::line_of_sight(
      *radeg, *radrat, *tilt, *xnu, czcs::Attitude{.roll = *roll, .pitch = *pitch, .yaw = *yaw});
  *rpsi = l.rpsi;
  *rths = l.rths;
  *rth = l.rth;
}

void subsat_(const double* /*pi*/, const double* radeg, const float* xlat, const float* /*xlon*/,
             const double* xinclp, const double* radrat, const float* tilt, const double* xnu,
             const float* pitch, const float* roll, const float* yaw, double* ylats,
             double* /*xlons*/) noexcept {
  *ylats = czcs::subsatellite_latitude(*radeg, *xlat, *xinclp, *radrat, *tilt, *xnu,
                                       czcs::Attitude{.roll = *roll, .pitch = *pitch, .yaw = *yaw});
}

void satang_(const double* pi, const double* radeg, const float* tilt, const float* roll,
             const float* pitch, const float* yaw, const float* /*xlon*/, const float* xlat,
             float* senz, float* sena) noexcept {
  thread_scan_geometry.angles(
      *pi, *radeg, *tilt, czcs::Attitude{.roll = *roll, .pitch = *pitch, .yaw = *yaw},
      std::span<const float, czcs::pixels_per_line>(xlat, czcs::pixels_per_line),
      std::span<float, czcs::pixels_per_line>(senz, czcs::pixels_per_line),
      std::span<float, czcs::pixels_per_line>(sena, czcs::pixels_per_line));
}

}  // extern "C"
