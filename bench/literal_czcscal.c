/* SPDX-License-Identifier: BSD-3-Clause */
/* literal_czcscal -- a literal C reading of czcscal_, for the benchmark
 * only (not linked into the library): static variables, the formulas
 * written out, no C++ core.  It is the plainest code a per-pixel caller
 * could have, and the figure czcscal_ per pixel is measured against. */
#include <math.h>
#include <stdint.h>

static const float slope[16] = {0.04452f, 0.03103f, 0.02467f, 0.01136f, 0.03598f, 0.02493f,
                                0.02015f, 0.00897f, 0.02968f, 0.02032f, 0.01643f, 0.00741f,
                                0.02113f, 0.01486f, 0.01181f, 0.00535f};
static const float yint[16] = {0.03963f, 0.05361f, 0.08013f, 0.01136f, 0.03963f, 0.05361f,
                               0.08013f, 0.01136f, 0.03963f, 0.06461f, 0.09503f, 0.01136f,
                               0.03963f, 0.06361f, 0.09159f, 0.01136f};
static const float rk[16] = {1.018f, 0.982f, 0.974f, 1.008f, 1.021f, 0.983f, 0.963f, 1.02f,
                             1.011f, 0.988f, 0.947f, 1.016f, 1.02f,  0.972f, 0.95f,  1.01f};
static const float dec[20] = {1.0f,  1.0f,  1.0f,  1.0f,  0.92f, 0.98f, 0.99f,
                              1.0f,  0.84f, 0.97f, 0.99f, 1.0f,  0.73f, 0.86f,
                              0.91f, 1.0f,  0.59f, 0.78f, 0.84f, 0.91f};
static const int32_t iorbdec[5] = {1, 5000, 7000, 20000, 39000};

static int ifst;
static float g[4];
static float slope1;

static void gain(float slp1, int32_t *igain) {
  float best = 99999.0f;
  int k;
  for (k = 1; k <= 4; ++k) {
    float d = fabsf(slp1 - slope[(k - 1) * 4]);
    if (d < best) {
      *igain = k;
      best = d;
    }
  }
}

void literal_czcscal(int32_t *iorb, const float *slp, const float *ofs, const int16_t *icnt,
                     int32_t *igain, float *rad) {
  int j, k;
  if (ifst == 0) {
    int32_t n, i = 1;
    gain(slp[0], igain);
    n = *iorb > 39000 ? 39000 : *iorb;
    *iorb = n;
    while (i < 4 && n >= iorbdec[i]) ++i;
    for (j = 0; j < 4; ++j) {
      float a = dec[i * 4 + j] - dec[(i - 1) * 4 + j];
      float s = (float)iorbdec[i] - (float)iorbdec[i - 1];
      float t = (float)(n - iorbdec[i - 1]);
      g[j] = 1.0f / ((a / s) * t + dec[(i - 1) * 4 + j]);
    }
    if (n > 6750) g[3] = 1.0f / ((float)(n - 6750) * -2.790697e-6f + 1.0f);
    ifst = 1;
    slope1 = slp[0];
  }
  if (slp[0] != slope1) {
    gain(slp[0], igain);
    slope1 = slp[0];
  }
  k = *igain - 1;
  for (j = 0; j < 4; ++j)
    rad[j] = ((g[j] * rk[k * 4 + j]) * slope[k * 4 + j]) * (float)icnt[j] + yint[k * 4 + j];
  rad[4] = (float)icnt[4] * slp[4] + ofs[4];
}
