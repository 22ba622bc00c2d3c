// SPDX-License-Identifier: BSD-3-Clause
// The digest inputs.  Every calibration path (break points, interval
// ends, the band-4 law, orbits out of range, every gain, slopes with and
// without a winner, the caller's gain kept or invalid, the whole 16-bit
// count range) in fresh calibrators; at least a million lines of sight
// over ordinary and special inputs; a thousand scan lines.
#include "digest.hpp"

#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>
#include <vector>

#include "czcs.h"
#include "czcs.hpp"

#if defined(__GLIBC__)
#include <gnu/libc-version.h>
#if __has_include(<sys/platform/x86.h>)
// The header is C; its _Bool is bool in C++ (GCC accepts _Bool as an
// extension, Clang does not).
#if defined(__clang__)
#define _Bool bool
#endif
#include <sys/platform/x86.h>
#if defined(__clang__)
#undef _Bool
#endif
#define CZCS_HAVE_GLIBC_CPU_FEATURES 1
#endif
#endif

namespace czcs_digest {

namespace {

// Not-a-number results enter as one canonical value: which NaN an
// operation returns (its sign and payload) differs between architectures
// (x86 gives 0*inf the sign bit set, ARM not), while every other bit is
// defined.
struct Fnv {
  std::uint64_t h = 0xcbf29ce484222325u;
  template <class T>
  void add(T v) {
    if constexpr (std::is_floating_point_v<T>) {
      if (std::isnan(v)) v = std::numeric_limits<T>::quiet_NaN();
    }
    unsigned char b[sizeof(T)];
    std::memcpy(b, &v, sizeof(T));
    for (unsigned char c : b) h = (h ^ c) * 0x100000001b3u;
  }
};

// A 64-bit linear congruential generator: the same numbers everywhere.
struct Lcg {
  std::uint64_t s;
  std::uint64_t next() { return s = s * 6364136223846793005u + 1442695040888963407u; }
  double uniform(double lo, double hi) {
    return lo + (hi - lo) * static_cast<double>(next() >> 11) * 0x1p-53;
  }
  std::uint32_t u32() { return static_cast<std::uint32_t>(next() >> 32); }
  // Mostly ordinary values, sometimes one of the special ones.
  float special_or(float ordinary) {
    static const float specials[] = {0.0f,
                                     -0.0f,
                                     std::numeric_limits<float>::quiet_NaN(),
                                     std::numeric_limits<float>::infinity(),
                                     -std::numeric_limits<float>::infinity(),
                                     1e-45f,
                                     -1e-40f,
                                     1e30f};
    const std::uint32_t r = u32();
    return r % 64 == 0 ? specials[(r >> 8) % 8] : ordinary;
  }
};

}  // namespace

std::uint64_t calibration_digest() {
  Fnv f;
  Lcg rng{1};
  const float slopes[] = {0.04452f, 0.03598f, 0.02968f, 0.02113f,
                          0.04f,    0.0f,     1e6f,     std::numeric_limits<float>::quiet_NaN(),
                          -0.01f,   0.025405f};
  std::vector<std::int32_t> orbits = {-2147483647 - 1,
                                      -1,
                                      0,
                                      1,
                                      2,
                                      4999,
                                      5000,
                                      5001,
                                      6749,
                                      6750,
                                      6751,
                                      6999,
                                      7000,
                                      19999,
                                      20000,
                                      38999,
                                      39000,
                                      39001,
                                      2147483647};
  for (std::int32_t o = 3; o < 40000; o += 97) orbits.push_back(o);
  std::array<std::int16_t, 64 * 5> counts;
  std::array<float, 64 * 5> rad;
  for (std::int32_t orbit : orbits) {
    czcs::Calibrator cal = czcs::Calibrator::unchecked(orbit);
    f.add(cal.orbit());
    for (float g : cal.decay_factors()) f.add(g);
    std::int32_t igain = static_cast<std::int32_t>(rng.u32() % 6);  // 0..5, some invalid
    for (int line = 0; line < 12; ++line) {
      const float slp[5] = {slopes[rng.u32() % 10], 0, 0, 0,
                            rng.special_or(static_cast<float>(rng.uniform(-1, 1)))};
      const float ofs[5] = {0, 0, 0, 0, rng.special_or(static_cast<float>(rng.uniform(-5, 5)))};
      if (line % 5 == 4) igain = static_cast<std::int32_t>(rng.u32() % 7) - 1;  // the caller's own
      for (auto& c : counts) c = static_cast<std::int16_t>(rng.u32() >> 16);
      for (std::size_t p = 0; p < 64; ++p)
        cal.calibrate_unchecked(slp, ofs, &counts[5 * p], igain, &rad[5 * p]);
      f.add(igain);
      for (float r : rad) f.add(r);
    }
  }
  // gain_ on random tables.
  for (int i = 0; i < 20000; ++i) {
    float table[16];
    for (float& t : table) t = rng.special_or(static_cast<float>(rng.uniform(-0.1, 0.2)));
    const float slp1 = rng.special_or(static_cast<float>(rng.uniform(-0.1, 0.2)));
    std::int32_t igain = -9;
    gain_(&slp1, table, &igain);
    f.add(igain);
  }
  return f.h;
}

std::uint64_t geometry_digest() {
  Fnv f;
  Lcg rng{2};
  const double radeg = czcs::default_radeg, rr = czcs::radius_ratio;
  // A million lines of sight.
  for (int i = 0; i < 1000000; ++i) {
    const float tilt = rng.special_or(i % 7 == 0 ? 0.0f : static_cast<float>(rng.uniform(-25, 25)));
    const double xnu = rng.uniform(-45, 45);
    const bool att = i % 3 != 0;
    const czcs::Attitude a =
        att ? czcs::Attitude{.roll = rng.special_or(static_cast<float>(rng.uniform(-2, 2))),
                             .pitch = static_cast<float>(rng.uniform(-2, 2)),
                             .yaw = static_cast<float>(rng.uniform(-2, 2))}
            : czcs::Attitude{};
    const czcs::LineOfSight l = czcs::line_of_sight(radeg, rr, tilt, xnu, a);
    f.add(l.rpsi);
    f.add(l.rths);
    f.add(l.rth);
    if (i % 10 == 0) {
      const float lat = rng.special_or(static_cast<float>(rng.uniform(-89, 89)));
      f.add(czcs::subsatellite_latitude(radeg, lat, czcs::orbit_plane_angle, rr, tilt, xnu, a));
    }
  }
  // A thousand scan lines, through satang_ (reuse across steady runs).
  std::array<float, czcs::pixels_per_line> xlat, xlon{}, senz, sena;
  float tilt = 20.0f, roll = 0.0f, pitch = 0.0f, yaw = 0.0f;
  for (int line = 0; line < 1000; ++line) {
    if (line % 10 == 0) {
      tilt = rng.special_or(line % 30 == 0 ? 0.0f : static_cast<float>(rng.uniform(-21, 21)));
      roll = static_cast<float>(rng.uniform(-0.5, 0.5));
      pitch = static_cast<float>(rng.uniform(-0.5, 0.5));
      yaw = line % 20 == 0 ? 0.0f : static_cast<float>(rng.uniform(-0.5, 0.5));
    }
    const double centre = rng.uniform(-80, 80);
    for (std::size_t i = 0; i < xlat.size(); ++i)
      xlat[i] =
          rng.special_or(static_cast<float>(centre + 1.3e-3 * (static_cast<double>(i) - 983.0)));
    const double pi = line % 97 == 0 ? std::nan("") : czcs::default_pi;
    satang_(&pi, &radeg, &tilt, &roll, &pitch, &yaw, xlon.data(), xlat.data(), senz.data(),
            sena.data());
    for (float v : senz) f.add(v);
    for (float v : sena) f.add(v);
  }
  return f.h;
}

std::string libc_version() {
#if defined(__GLIBC__)
  return std::string("glibc ") + gnu_get_libc_version();
#else
  return "unknown";
#endif
}

std::string cpu_class() {
#if defined(CZCS_HAVE_GLIBC_CPU_FEATURES)
  // glibc's own view, which its tunables can mask.
  return CPU_FEATURE_ACTIVE(FMA) && CPU_FEATURE_ACTIVE(AVX2) ? "fma-avx2" : "baseline";
#elif defined(__x86_64__) && defined(__GNUC__)
  return __builtin_cpu_supports("fma") && __builtin_cpu_supports("avx2") ? "fma-avx2" : "baseline";
#else
  return "other";
#endif
}

}  // namespace czcs_digest
