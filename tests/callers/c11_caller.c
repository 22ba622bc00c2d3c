/* SPDX-License-Identifier: BSD-3-Clause */
/* A C11 program calling the five routines through czcs.h. */
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "czcs.h"

/* Calls the five routines from plain C, passing every argument by pointer, and compares a few
   results with known values. main runs them in turn on hand-picked inputs; a failed CHECK prints
   and counts but lets the rest run, and the count decides the exit status. */
static int failures = 0;
#define CHECK(cond)                                              \
  do {                                                           \
    if (!(cond)) {                                               \
      fprintf(stderr, "%s:%d: FAILED: %s\n", __FILE__, __LINE__, #cond); \
      ++failures;                                                \
    }                                                            \
  } while (0)

/* Comparing bits rather than values tells -0 from +0 and leaves no rounding slack; memcpy reads
   them without breaking the aliasing rules. */
static uint32_t fbits(float x) { uint32_t u; memcpy(&u, &x, sizeof u); return u; }
static uint64_t dbits(double x) { uint64_t u; memcpy(&u, &x, sizeof u); return u; }

int main(void) {
  const double pi = 3.141592653589793, radeg = 180.0 / 3.141592653589793;
  const double radrat = 1.149733458764503, xinclp = 9.279999732971191;

  /* gain_ */
  const float slptab[16] = {0.04452f, 0, 0, 0, 0.03598f, 0, 0, 0,
                            0.02968f, 0, 0, 0, 0.02113f, 0, 0, 0};
  /* The nearest entry is 0.02968 at index 8, off by 0.00032, so the gain is 3; starting from -1
     shows that the call wrote it. */
  float slp1 = 0.03f;
  int32_t igain = -1;
  gain_(&slp1, slptab, &igain);
  CHECK(igain == 3);
  /* No distance from NaN compares as smaller, so igain keeps its 3. */
  slp1 = NAN;
  gain_(&slp1, slptab, &igain);
  CHECK(igain == 3);

  /* czcscal_: orbit 1, gain 1, counts 100; band 5 is 100 * 0.5 + 1. */
  int32_t iorb = 1;
  const float slp[5] = {0.04452f, 0, 0, 0, 0.5f}, ofs[5] = {0, 0, 0, 0, 1.0f};
  const int16_t icnt[5] = {100, 100, 100, 100, 100};
  float rad[5];
  igain = 0;
  czcscal_(&iorb, slp, ofs, icnt, &igain, rad);
  CHECK(igain == 1);
  CHECK(fbits(rad[4]) == 0x424c0000u);
  /* 1.018 * 0.04452 * 100 + 0.03963 is about 4.5718. */
  CHECK(fabsf(rad[0] - 4.57f) < 0.005f);

  /* czsuba_: untilted, the look azimuth is float(pi/2) widened. */
  const float tilt0 = 0.0f, att = 0.0f;
  const double xnu = 10.0;
  double rpsi, rths, rth;
  czsuba_(&radeg, &radrat, &tilt0, &xnu, &att, &att, &att, &rpsi, &rths, &rth);
  CHECK(dbits(rpsi) == 0x3ff921fb60000000u);
  CHECK(dbits(rths) == dbits(10.0 / radeg));

  /* subsat_: a nadir view gives the pixel's own latitude. */
  const float xlat1 = 37.5f, xlon1 = 0.0f;
  const double xnu0 = 0.0;
  /* -1 is a marker: the last check expects this call to leave xlons alone. */
  double ylats, xlons = -1.0;
  subsat_(&pi, &radeg, &xlat1, &xlon1, &xinclp, &radrat, &tilt0, &xnu0, &att, &att, &att,
          &ylats, &xlons);
  CHECK(fabs(ylats - 37.5) < 1e-12);
  CHECK(xlons == -1.0);

  /* satang_: the nadir pixel of an untilted line and its neighbours. */
  static float xlat[1968], xlon[1968], senz[1968], sena[1968];
  for (int i = 0; i < 1968; ++i) xlat[i] = 30.0f;
  satang_(&pi, &radeg, &tilt0, &att, &att, &att, xlon, xlat, senz, sena);
  CHECK(fbits(senz[983]) == fbits(0.0f));
  CHECK(fbits(sena[983]) == fbits(180.0f));
  CHECK(fbits(sena[982]) == fbits(0.0f));
  CHECK(fbits(sena[984]) == fbits(360.0f));
  CHECK(fabsf(senz[0] - 46.8f) < 0.05f);

  if (failures == 0) printf("C11 caller: all checks passed\n");
  return failures == 0 ? 0 : 1;
}
