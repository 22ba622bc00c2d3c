// SPDX-License-Identifier: BSD-3-Clause
// A literal reading of the calibration and geometry formulas, one value at
// a time, for the differential test (reference_test.cpp).
//
// It is written straight from the formulas of the five routines, with its
// own copy of the tables in decimal, the working values of each routine in
// a struct where the routine keeps them, no sharing of code with the
// library, no reuse of one line's values for the next, no interleaving.
// It calls the platform's libm at run time (sin and cos separately, never
// sincos), in its own translation unit so that no call is folded on
// constant arguments.  It is plain on purpose: a reader checks it against
// the formulas line by line, and the test checks the library against it
// bit for bit, on every platform.
//
// Choices the library makes where the formulas leave one (and this reading
// copies): a first orbit of 0 or less gives not-a-number decay factors and
// leaves iorb unwritten; 39000 lies in the last decay interval; a gain
// outside 1..4 gives not-a-number radiances for bands 1 to 4; a near-nadir
// pixel whose rpsi or pi is not a number gets the azimuth not-a-number.
#ifndef CZCS_TESTS_REFERENCE_READING_HPP
#define CZCS_TESTS_REFERENCE_READING_HPP

#include <cstdint>

namespace reading {

// gain_: the gain is written only when a candidate wins.
void gain(float slp1, const float* slptab, std::int32_t& igain);

// What czcscal_ keeps in static storage, zero when loaded.
struct CalibrationState {
  std::int32_t ifst = 0;
  float g[4] = {0, 0, 0, 0};
  float slope1 = 0.0f;
};

// czcscal_ on a state of its own.
void czcscal(CalibrationState& s, std::int32_t& iorb, const float* slp, const float* ofs,
             const std::int16_t* icnt, std::int32_t& igain, float* rad);

// czsuba_.
void czsuba(double radeg, double radrat, float tilt, double xnu, float pitch, float roll,
            float yaw, double& rpsi, double& rths, double& rth);

// subsat_ (pi and xlon are never read).
double subsat(double radeg, float xlat, double xinclp, double radrat, float tilt, double xnu,
              float pitch, float roll, float yaw);

// The azimuth of one pixel in satang_, degrees, before it is stored as a
// float: from the line's pi, radeg, track angle delta and sin rlats, and
// the pixel's look azimuth rpsi, earth-central angle rth with its sine and
// cosine (used off nadir only), and latitude.
double azimuth(double pi, double radeg, double delta, double sin_rlats, double rpsi, double rth,
               double srth, double crth, float xlat);

// satang_ (xlon is never read).
void satang(double pi, double radeg, float tilt, float roll, float pitch, float yaw,
            const float* xlat, float* senz, float* sena);

}  // namespace reading

#endif
