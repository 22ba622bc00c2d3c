// SPDX-License-Identifier: BSD-3-Clause
// The literal reading (see reading.hpp).
#include "reading.hpp"

#include <cmath>
#include <limits>

namespace reading {

namespace {

// slope(band, gain), yint(band, gain), rk(band, gain), dec(band, point):
// band first.
const float slope[4][4] = {{0.04452f, 0.03598f, 0.02968f, 0.02113f},
                           {0.03103f, 0.02493f, 0.02032f, 0.01486f},
                           {0.02467f, 0.02015f, 0.01643f, 0.01181f},
                           {0.01136f, 0.00897f, 0.00741f, 0.00535f}};
const float yint[4][4] = {{0.03963f, 0.03963f, 0.03963f, 0.03963f},
                          {0.05361f, 0.05361f, 0.06461f, 0.06361f},
                          {0.08013f, 0.08013f, 0.09503f, 0.09159f},
                          {0.01136f, 0.01136f, 0.01136f, 0.01136f}};
const float rk[4][4] = {{1.018f, 1.021f, 1.011f, 1.02f},
                        {0.982f, 0.983f, 0.988f, 0.972f},
                        {0.974f, 0.963f, 0.947f, 0.95f},
                        {1.008f, 1.02f, 1.016f, 1.01f}};
const float dec[4][5] = {{1.0f, 0.92f, 0.84f, 0.73f, 0.59f},
                         {1.0f, 0.98f, 0.97f, 0.86f, 0.78f},
                         {1.0f, 0.99f, 0.99f, 0.91f, 0.84f},
                         {1.0f, 1.0f, 1.0f, 1.0f, 0.91f}};
const std::int32_t iorbdec[5] = {1, 5000, 7000, 20000, 39000};

// The band-1 slopes of the built-in table in the layout gain_ reads.
void builtin_identification(float slp1, std::int32_t& igain) {
  // Transposed from slope, gain first: table[4] is slope[0][1], 0.03598. gain reads only elements
  // 0, 4, 8 and 12.
  float table[16];
  for (int k = 0; k < 4; ++k)
    for (int j = 0; j < 4; ++j) table[k * 4 + j] = slope[j][k];
  gain(slp1, table, igain);
}

}  // namespace

void gain(float slp1, const float* slptab, std::int32_t& igain) {
  float best = 99999.0f;
  for (int k = 1; k <= 4; ++k) {
    const float d = std::fabs(slp1 - slptab[(k - 1) * 4]);
    // The strict comparison gives a tie to the lower gain and lets no NaN win. With no difference
    // under 99999, igain keeps the caller's value.
    if (d < best) {
      igain = k;
      best = d;
    }
  }
}

void czcscal(CalibrationState& s, std::int32_t& iorb, const float* slp, const float* ofs,
             const std::int16_t* icnt, std::int32_t& igain, float* rad) {
  if (s.ifst == 0) {
    builtin_identification(slp[0], igain);
    std::int32_t n = iorb;
    if (n > 39000) n = 39000;
    if (n >= 1) iorb = n;  // an orbit of 0 or less is not written back
    int idec = 0;          // interval 1..4, 0 for none
    // Intervals include their lower edge only, so orbit 5000 is in interval 2; the last one also
    // takes 39000, where larger orbits were clamped.
    for (int i = 1; i <= 4; ++i)
      if (iorbdec[i - 1] <= n && (n < iorbdec[i] || (i == 4 && n == 39000))) idec = i;
    for (int j = 1; j <= 4; ++j) {
      if (idec == 0) {
        s.g[j - 1] = std::numeric_limits<float>::quiet_NaN();
        continue;
      }
      // Linear interpolation between two table points. Band 1, orbit 6000: a = -0.08, sl = 2000, t
      // = 1000, so r = 0.88 and the factor is about 1.136.
      const float a = dec[j - 1][idec] - dec[j - 1][idec - 1];
      const float sl = static_cast<float>(iorbdec[idec]) - static_cast<float>(iorbdec[idec - 1]);
      const float t = static_cast<float>(n - iorbdec[idec - 1]);
      const float r = (a / sl) * t + dec[j - 1][idec - 1];
      s.g[j - 1] = 1.0f / r;
    }
    // Band 4 replaces its table factor above orbit 6750. At 39000, x = 32250 and d is about 0.91,
    // the last table value.
    if (idec != 0 && n > 6750) {
      const float x = static_cast<float>(n - 6750);
      const float m = x * -2.790697e-6f;
      const float d = m + 1.0f;
      s.g[3] = 1.0f / d;
    }
    // From here on iorb is ignored: the factors, NaN ones included, stay for the life of this
    // state.
    s.ifst = 1;
    s.slope1 = slp[0];
  }
  // A NaN slope is unequal even to itself, so it repeats the search on each call.
  if (slp[0] != s.slope1) {
    builtin_identification(slp[0], igain);
    s.slope1 = slp[0];
  }
  // With an unchanged slope, igain is taken as the caller passes it, so a value changed between
  // calls takes effect.
  const std::int32_t k = igain;
  for (int j = 1; j <= 4; ++j) {
    if (k < 1 || k > 4) {
      rad[j - 1] = std::numeric_limits<float>::quiet_NaN();
      continue;
    }
    // Each product is stored as a float to fix the order of rounding; regrouping could change the
    // last bit. Band 1, gain 1, orbit 1, count 100: 1.018 * 0.04452 * 100 + 0.03963, about 4.572.
    const float p1 = s.g[j - 1] * rk[j - 1][k - 1];
    const float p2 = p1 * slope[j - 1][k - 1];
    const float p3 = p2 * static_cast<float>(icnt[j - 1]);
    rad[j - 1] = p3 + yint[j - 1][k - 1];
  }
  // Band 5 uses the caller's slope and offset, with no decay or gain, so it stays usable when the
  // other bands are NaN.
  const float p = static_cast<float>(icnt[4]) * slp[4];
  rad[4] = p + ofs[4];
}

void czsuba(double radeg, double radrat, float tilt, double xnu, float pitch, float roll,
            float yaw, double& rpsi, double& rths, double& rth) {
  // True for -0 as well; a NaN tilt takes the other branch. The attitude is not read here.
  if (tilt == 0.0f) {
    if (xnu >= 0.0) {
      rpsi = 1.5707963705062866;
    } else {
      rpsi = 4.71238911151886;
    }
    rths = std::fabs(xnu / radeg);
  } else {
    const double nu = xnu / radeg;
    const double cnu = std::cos(nu);
    const double snu = std::sin(nu);
    const float half = tilt * 0.5f;
    const double h = static_cast<double>(half) / radeg;
    const double ch = std::cos(h);
    const double sh = std::sin(h);
    // Tilt 20, xnu 0: A is about 70 degrees and B about 180, so th0 = acos(sin 70), about 20, the
    // tilt itself.
    const double A = 2.0 * std::acos((cnu * sh + ch) * 0.7071067690849304);
    const double B = std::atan(snu / (sh - cnu * ch)) + 3.1415927410125732;
    const double cB = std::cos(B);
    const double sB = std::sin(B);
    const double cA = std::cos(A);
    const double sA = std::sin(A);
    const double th0 = std::acos(-(cB * sA));
    double ps0 = std::atan(sB * (sA / cA));
    // atan covers only -90 to 90 degrees, so a negative tilt needs the half turn added.
    if (tilt < 0.0f) ps0 = ps0 + 3.1415927410125732;
    if (pitch == 0.0f && roll == 0.0f && yaw == 0.0f) {
      rpsi = ps0;
      rths = th0;
    } else {
      const double P = static_cast<double>(pitch) / radeg;
      const double R = static_cast<double>(roll) / radeg;
      const double Y = static_cast<double>(yaw) / radeg;
      const double u = std::cos(ps0) * std::sin(th0);
      const double v = std::sin(ps0) * std::sin(th0);
      const double w = std::cos(th0);
      const double up = (((Y * R) * P + 1.0) * u + (R * P - Y) * v) + P * w;
      const double vp = (Y * u + v) - R * w;
      // A small-angle rotation does not keep unit length, so wp can pass 1 and rths becomes NaN
      // while atan2 still gives rpsi. Tilt 0.5, pitch -2, xnu 0 gives about 1.0003.
      const double wp = ((R - Y * P) * v + (Y * R - P) * u) + w;
      rths = std::acos(wp);
      rpsi = std::atan2(vp, up);
    }
  }
  // NaN once the line of sight misses the Earth: with radrat 1.1497, 60 degrees gives about 24.7,
  // but 61 takes the asin argument above 1.
  rth = std::asin(std::sin(rths) * radrat) - rths;
}

double subsat(double radeg, float xlat, double xinclp, double radrat, float tilt, double xnu,
              float pitch, float roll, float yaw) {
  double rpsi, rths, rth;
  czsuba(radeg, radrat, tilt, xnu, pitch, roll, yaw, rpsi, rths, rth);
  const double i = xinclp / radeg;
  const double ci = std::cos(i);
  const double si = std::sin(i);
  const double phi = static_cast<double>(xlat) / radeg;
  const double sphi = std::sin(phi);
  const double crth = std::cos(rth);
  const double srth = std::sin(rth);
  const double cpsi = std::cos(rpsi);
  const double spsi = std::sin(rpsi);
  const double E = sphi - (spsi * srth) * si;
  const double M = cpsi * srth;
  const double L = E * crth;
  const double Q = crth * crth + M * M;
  // A quarter of the discriminant of Q x^2 - 2 L x + (E^2 - ci^2 M^2) = 0, where x is the sine of
  // the latitude sought. At rth = 0 it vanishes and x = sphi.
  const double D = L * L - (E * E - ((ci * ci) * M) * M) * Q;
  double xp;
  if (D > 1.000000013351432e-10) {
    xp = std::sqrt(D);
  } else {
    xp = 0.0;
  }
  double x;
  if (tilt < 0.0f) {
    x = (xp + L) / Q;
  } else {
    x = (L - xp) / Q;
  }
  const double rlats = std::asin(x);
  return rlats * radeg;
}

double azimuth(double pi, double radeg, double delta, double sin_rlats, double rpsi, double rth,
               double srth, double crth, float xlat) {
  double rpsip;
  if (delta > rpsi) {
    rpsip = (pi + pi) + (rpsi - delta);
  } else {
    rpsip = rpsi - delta;
  }
  // Near nadir srth approaches 0 and the quotient below would be meaningless. A NaN rth fails this
  // test too and takes the nadir path.
  if (std::fabs(rth) > 9.999999747378752e-05) {
    const double phi = static_cast<double>(xlat) / radeg;
    const double cosca = (sin_rlats - crth * std::sin(phi)) / (srth * std::cos(phi));
    double alpha;
    // Rounding can push cosca just past 1, where acos gives NaN. A NaN cosca passes both tests and
    // stays NaN.
    if (cosca > 1.0) {
      alpha = 0.0;
    } else if (cosca < -1.0) {
      alpha = 3.141592653589793;
    } else {
      alpha = std::acos(cosca);
    }
    // acos cannot tell the two sides apart, so rpsip decides: an alpha of 30 degrees becomes 330
    // or stays 30.
    if (rpsip * radeg <= 180.0) return 360.0 - alpha * radeg;
    return alpha * radeg;
  }
  if (rpsi < pi) return 180.0;
  if (rpsi >= pi) return 0.0;
  return std::numeric_limits<double>::quiet_NaN();
}

void satang(double pi, double radeg, float tilt, float roll, float pitch, float yaw,
            const float* xlat, float* senz, float* sena) {
  const double xinclp = 9.279999732971191;
  const double radrat = 1.149733458764503;
  // Index 973 is pixel 974, whose scan angle is 974 * 0.04 - 39.36 = -0.4, matching the xnu passed
  // here.
  const double ylats =
      subsat(radeg, xlat[973], xinclp, radrat, tilt, -0.3999999910593033, pitch, roll, yaw);
  const double rinclp = xinclp / radeg;
  const double rlats = ylats / radeg;
  for (int ip = 1; ip <= 1968; ++ip) {
    const float xnuf = static_cast<float>(ip) * 0.04f - 39.36f;
    const double xnu = static_cast<double>(xnuf);
    double rpsi, rths, rth;
    czsuba(radeg, radrat, tilt, xnu, pitch, roll, yaw, rpsi, rths, rth);
    double q = std::sin(rinclp) / std::cos(rlats);
    // Beyond about 80.7 degrees latitude the quotient exceeds 1; the clamp makes delta 90 degrees
    // instead of NaN.
    if (q > 1.0) q = 1.0;
    const double delta = std::asin(q);
    const double sca = azimuth(pi, radeg, delta, std::sin(rlats), rpsi, rth, std::sin(rth),
                               std::cos(rth), xlat[ip - 1]);
    sena[ip - 1] = static_cast<float>(sca);
    senz[ip - 1] = static_cast<float>(std::asin(std::sin(std::fabs(rths)) * 1.149733458764503) * radeg);
  }
}

}  // namespace reading
