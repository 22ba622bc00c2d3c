// SPDX-License-Identifier: BSD-3-Clause
// The library against the literal reading of its formulas
// (tests/reference/reading.cpp), bit for bit, through every C routine and
// the C++ API, on random and targeted inputs: every gain and orbit
// interval, signed zeros, subnormals, infinities, not-a-number, tilts of
// 0, -0, tiny, +-20, attitudes from zero to tens of degrees, latitudes up
// to the poles, and thresholds from both sides.  It needs no recorded
// digest, so it guards the tables, the constants and the order of
// operations on every platform.  Not-a-number results compare as one
// value (which NaN is not part of the contract).
//
// czcscal_'s first call fixes its state for the process, so each orbit's
// sequence of czcscal_ calls runs in a process of its own (a death test in
// the "threadsafe" style); the parent never calls czcscal_.
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <random>
#include <stdexcept>
#include <vector>

#include "czcs.h"
#include "czcs.hpp"
#include "reference/reading.hpp"
#include "support.hpp"

namespace {

using czcs_test::value_bits;
constexpr int npix = czcs::pixels_per_line;
constexpr float fnan = std::numeric_limits<float>::quiet_NaN();
constexpr float finf = std::numeric_limits<float>::infinity();

struct Rng {
  std::mt19937_64 g;
  explicit Rng(std::uint64_t seed) : g(seed) {}
  double uniform(double a, double b) { return std::uniform_real_distribution<double>(a, b)(g); }
  std::uint32_t u32() { return static_cast<std::uint32_t>(g() >> 32); }
  template <class T>
  T pick(std::initializer_list<T> v) {
    return *(v.begin() + u32() % v.size());
  }
  bool one_in(unsigned n) { return u32() % n == 0; }
};

// Band-1 slopes that exercise the identification: every table value, ties
// between neighbours, signed zeros, subnormals, the edge of "no winner"
// (99999 from the nearest slope, from both sides), not-a-number, infinity.
float slope1(Rng& r) {
  const float near_limit = 99999.0f + 0.02113f;  // distance to gain 4 just about 99999
  return r.pick<float>({0.04452f, 0.03598f, 0.02968f, 0.02113f, (0.04452f + 0.03598f) / 2,
                        (0.02968f + 0.02113f) / 2, 0.0f, -0.0f, 1e-45f, -1e-40f, 0.5f, -0.01f,
                        1e6f, near_limit, std::nextafter(near_limit, 0.0f),
                        std::nextafter(near_limit, 1e9f), -99999.0f + 0.02113f, fnan, finf,
                        -finf, static_cast<float>(r.uniform(-0.05, 0.1)),
                        static_cast<float>(r.uniform(0.02, 0.05))});
}

float special_or(Rng& r, float x) {
  if (!r.one_in(12)) return x;
  return r.pick<float>({0.0f, -0.0f, 1e-45f, -1e-38f, fnan, finf, -finf, 3.4e38f});
}

// --- gain_ --------------------------------------------------------------------

TEST(Reference, GainIdentificationOnAnyTable) {
  Rng r(1);
  for (int i = 0; i < 200000; ++i) {
    float table[16];
    const bool builtin = r.one_in(3);
    const czcs::SlopeTable& b = czcs::builtin_slope_table();
    for (int k = 0; k < 16; ++k)
      table[k] = builtin ? b[static_cast<std::size_t>(k)]
                         : special_or(r, static_cast<float>(r.uniform(-0.1, 0.2)));
    if (!builtin && r.one_in(5)) table[4] = table[0];  // a tie
    const float s = r.one_in(2) ? slope1(r) : special_or(r, static_cast<float>(r.uniform(-0.1, 0.2)));
    std::int32_t want = -7, got = -7;
    reading::gain(s, table, want);
    gain_(&s, table, &got);
    ASSERT_EQ(got, want) << "slp1 " << s << " case " << i;
    const auto k = czcs::identify_gain(s, std::span<const float, 16>(table, 16));
    ASSERT_EQ(k.value_or(-7), want) << "slp1 " << s;
    if (builtin) {
      ASSERT_EQ(czcs::identify_gain(s).value_or(-7), want) << "slp1 " << s;
    }
  }
}

// --- calibration ----------------------------------------------------------------

struct Call {
  float slp[5], ofs[5];
  std::int16_t icnt[5];
  std::int32_t set_gain;  // a value the caller stores in its gain variable, or none (INT32_MIN)
};

Call call(Rng& r, float slp1, float slp5, float ofs5, bool caller_gain) {
  Call c{};
  c.slp[0] = slp1;
  for (int b = 1; b < 4; ++b) c.slp[b] = static_cast<float>(r.uniform(-9, 9));  // never read
  c.slp[4] = slp5;
  for (int b = 0; b < 4; ++b) c.ofs[b] = static_cast<float>(r.uniform(-9, 9));  // never read
  c.ofs[4] = ofs5;
  for (auto& n : c.icnt)
    n = r.one_in(8) ? r.pick<std::int16_t>({0, -1, 32767, -32768, 1})
                    : static_cast<std::int16_t>(r.u32() >> 16);
  c.set_gain = caller_gain ? static_cast<std::int32_t>(r.u32() % 7) - 1
                           : std::numeric_limits<std::int32_t>::min();
  return c;
}

// A sequence of pixels in runs that share a line's slopes and offsets (as
// a caller's pixels do), whose band-1 slope repeats, changes, goes 0.0
// then -0.0 (no change), whose band-5 slope and offset change alone, and
// whose gain variable the caller sometimes sets within a line.
std::vector<Call> sequence(std::uint64_t seed, int n) {
  Rng r(seed);
  std::vector<Call> v;
  float s = slope1(r), s5 = 0.5f, o5 = 1.0f;
  for (int i = 0; i < n; ++i) {
    if (r.one_in(8)) s = slope1(r);
    if (r.one_in(30)) s = (s == 0.0f && !std::signbit(s)) ? -0.0f : 0.0f;
    if (r.one_in(10)) s5 = special_or(r, static_cast<float>(r.uniform(-1, 1)));
    if (r.one_in(10)) o5 = r.one_in(4) ? -o5 : special_or(r, static_cast<float>(r.uniform(-5, 5)));
    v.push_back(call(r, s, s5, o5, r.one_in(12)));
  }
  return v;
}

const std::int32_t orbits[] = {1,     2,     4999,  5000,  5001,  6750, 6751, 6999,  7000,
                               12345, 19999, 20000, 20001, 38999, 39000, 39001, 2147483647,
                               0,     -5,    -2147483647 - 1};

bool same(const float* a, const float* b, int n) {
  for (int i = 0; i < n; ++i)
    if (value_bits(a[i]) != value_bits(b[i])) return false;
  return true;
}

int failures = 0;
void check(bool ok, const char* what, int i) {
  if (!ok && failures++ < 10) std::fprintf(stderr, "FAILED at call %d: %s\n", i, what);
}
#define CHECK(cond, i) check((cond), #cond, (i))

// czcscal_ in a fresh process against the reading: first call with orbit,
// then the sequence; later calls pass other orbits, which must not be read
// or written.
[[noreturn]] void czcscal_sequence(std::int32_t orbit) {
  reading::CalibrationState state;
  std::int32_t iorb_ref = orbit, iorb = orbit, g_ref = 0, g = 0;
  const std::vector<Call> seq = sequence(static_cast<std::uint64_t>(orbit) + 11, 3000);
  for (int i = 0; i < static_cast<int>(seq.size()); ++i) {
    const Call& c = seq[static_cast<std::size_t>(i)];
    if (c.set_gain != std::numeric_limits<std::int32_t>::min()) g = g_ref = c.set_gain;
    if (i > 0) iorb = iorb_ref = 40000 + i;
    float rad_ref[5], rad[5];
    reading::czcscal(state, iorb_ref, c.slp, c.ofs, c.icnt, g_ref, rad_ref);
    czcscal_(&iorb, c.slp, c.ofs, c.icnt, &g, rad);
    CHECK(same(rad, rad_ref, 5), i);
    CHECK(g == g_ref, i);
    CHECK(iorb == iorb_ref, i);
  }
  std::fflush(stderr);
  std::_Exit(failures == 0 ? 0 : 1);
}

TEST(Reference, CzcscalEveryOrbitIntervalInAProcessOfItsOwn) {
  for (std::int32_t orbit : orbits) {
    EXPECT_EXIT(czcscal_sequence(orbit), ::testing::ExitedWithCode(0), "") << "orbit " << orbit;
  }
}

TEST(Reference, CalibratorUncheckedCheckedAndLines) {
  for (std::int32_t orbit : orbits) {
    const std::vector<Call> seq = sequence(static_cast<std::uint64_t>(orbit) + 23, 3000);
    // The unchecked path (czcscal_'s): any gain, any orbit.
    reading::CalibrationState ref_state;
    std::int32_t iorb = orbit, g_ref = 0, g = 0;
    czcs::Calibrator u = czcs::Calibrator::unchecked(orbit);
    for (std::size_t i = 0; i < seq.size(); ++i) {
      const Call& c = seq[i];
      if (c.set_gain != std::numeric_limits<std::int32_t>::min()) g = g_ref = c.set_gain;
      float rad_ref[5], rad[5];
      reading::czcscal(ref_state, iorb, c.slp, c.ofs, c.icnt, g_ref, rad_ref);
      u.calibrate_unchecked(c.slp, c.ofs, c.icnt, g, rad);
      ASSERT_TRUE(same(rad, rad_ref, 5)) << "orbit " << orbit << " call " << i;
      ASSERT_EQ(g, g_ref) << "orbit " << orbit << " call " << i;
      ASSERT_EQ(value_bits(u.band1_slope()), value_bits(ref_state.slope1));
    }
    for (int j = 0; j < 4; ++j)
      EXPECT_EQ(value_bits(u.decay_factors()[static_cast<std::size_t>(j)]), value_bits(ref_state.g[j]))
          << "orbit " << orbit << " band " << j + 1;
    if (orbit < 1) {
      EXPECT_THROW(czcs::Calibrator{orbit}, std::invalid_argument);
      continue;
    }
    // The checked path: a call the reading calibrates with a gain outside
    // 1..4 is refused and changes nothing (state, gain variable, output).
    reading::CalibrationState ck_state;
    std::int32_t ck_iorb = orbit, ck_ref = 0, ck = 0;
    czcs::Calibrator cal(orbit);
    EXPECT_EQ(cal.orbit(), orbit > 39000 ? 39000 : orbit);
    int refused = 0;
    for (std::size_t i = 0; i < seq.size(); ++i) {
      const Call& c = seq[i];
      if (c.set_gain != std::numeric_limits<std::int32_t>::min()) ck = ck_ref = c.set_gain;
      const reading::CalibrationState before = ck_state;
      const std::int32_t gain_before = ck_ref;
      float rad_ref[5], rad[5] = {-1, -1, -1, -1, -1};
      reading::czcscal(ck_state, ck_iorb, c.slp, c.ofs, c.icnt, ck_ref, rad_ref);
      const float slope_before = cal.band1_slope();
      if (ck_ref < 1 || ck_ref > 4) {
        ++refused;
        EXPECT_THROW(cal.calibrate(std::span<const float, 5>(c.slp, 5),
                                   std::span<const float, 5>(c.ofs, 5),
                                   std::span<const std::int16_t, 5>(c.icnt, 5), ck,
                                   std::span<float, 5>(rad, 5)),
                     std::invalid_argument);
        ASSERT_EQ(ck, gain_before);
        ASSERT_EQ(value_bits(cal.band1_slope()), value_bits(slope_before));
        for (float x : rad) ASSERT_EQ(value_bits(x), value_bits(-1.0f));
        ck_state = before;  // the refused call happened in neither
        ck_ref = gain_before;
        continue;
      }
      cal.calibrate(std::span<const float, 5>(c.slp, 5), std::span<const float, 5>(c.ofs, 5),
                    std::span<const std::int16_t, 5>(c.icnt, 5), ck, std::span<float, 5>(rad, 5));
      ASSERT_TRUE(same(rad, rad_ref, 5)) << "orbit " << orbit << " call " << i;
      ASSERT_EQ(ck, ck_ref);
    }
    EXPECT_GT(refused, 0) << "the sequence exercises refusals";
  }
}

// The decay factors of every orbit: a table value or constant that is
// off changes them at some orbits only (a reciprocal may round the same).
TEST(Reference, DecayFactorsOfEveryOrbit) {
  const float slp[5] = {0.04452f, 0, 0, 0, 1}, ofs[5] = {};
  const std::int16_t icnt[5] = {};
  for (std::int32_t orbit = -2; orbit <= 39002; ++orbit) {
    reading::CalibrationState st;
    std::int32_t iorb = orbit, g = 0;
    float rad[5];
    reading::czcscal(st, iorb, slp, ofs, icnt, g, rad);
    const czcs::Calibrator c = czcs::Calibrator::unchecked(orbit);
    for (int j = 0; j < 4; ++j)
      ASSERT_EQ(value_bits(c.decay_factors()[static_cast<std::size_t>(j)]), value_bits(st.g[j]))
          << "orbit " << orbit << " band " << j + 1;
    ASSERT_EQ(c.orbit(), orbit < 1 ? orbit : iorb);
  }
}

// Whole lines and scenes against the reading pixel by pixel: the state a
// scene leaves in the caller's calibrator and gain is the reading's.
TEST(Reference, LinesAndScenesLeaveTheStateOfThePixelSequence) {
  Rng r(5);
  const int lines = 24;
  std::vector<czcs::LineParameters> params(lines);
  std::vector<std::int16_t> counts(static_cast<std::size_t>(lines) * npix * 5);
  for (auto& n : counts) n = static_cast<std::int16_t>(r.u32() >> 16);
  float s = 0.03598f;
  for (int l = 0; l < lines; ++l) {
    if (r.one_in(3)) s = r.pick<float>({0.04452f, 0.03598f, 0.02968f, 0.02113f, 0.0f, -0.0f,
                                        1e6f, fnan, 0.03f});
    auto& p = params[static_cast<std::size_t>(l)];
    p.slp = {s, 1, 2, 3, static_cast<float>(r.uniform(-1, 1))};
    p.ofs = {4, 5, 6, 7, static_cast<float>(r.uniform(-3, 3))};
  }
  params[0].slp[0] = 0.02968f;  // the first line identifies a gain
  for (int threads : {1, 3}) {
    reading::CalibrationState st;
    std::int32_t iorb = 21000, g_ref = 0;
    std::vector<float> want(counts.size());
    std::vector<std::int32_t> want_gains(lines);
    for (int l = 0; l < lines; ++l) {
      const auto& p = params[static_cast<std::size_t>(l)];
      for (int i = 0; i < npix; ++i) {
        const std::size_t at = (static_cast<std::size_t>(l) * npix + static_cast<std::size_t>(i)) * 5;
        reading::czcscal(st, iorb, p.slp.data(), p.ofs.data(), &counts[at], g_ref, &want[at]);
      }
      want_gains[static_cast<std::size_t>(l)] = g_ref;
    }
    czcs::Calibrator cal(21000);
    std::int32_t g = 0;
    std::vector<float> rad(counts.size());
    std::vector<std::int32_t> gains(lines);
    czcs::calibrate_scene(cal, g, params, counts, rad, gains, static_cast<unsigned>(threads));
    ASSERT_TRUE(same(rad.data(), want.data(), static_cast<int>(rad.size())));
    EXPECT_EQ(gains, want_gains);
    EXPECT_EQ(g, g_ref);
    EXPECT_EQ(value_bits(cal.band1_slope()), value_bits(st.slope1));
    // And line by line, with an empty line between that changes nothing.
    czcs::Calibrator by_line(21000);
    std::int32_t gl = 0;
    for (int l = 0; l < lines; ++l) {
      const auto& p = params[static_cast<std::size_t>(l)];
      const std::size_t at = static_cast<std::size_t>(l) * npix * 5;
      const float before = by_line.band1_slope();
      const std::int32_t gain_before = gl;
      const czcs::LineParameters empty{.slp = {12345.0f, 0, 0, 0, 0}};
      by_line.calibrate_pixels(empty.slp, empty.ofs, {}, gl, {});
      ASSERT_EQ(value_bits(by_line.band1_slope()), value_bits(before));
      ASSERT_EQ(gl, gain_before);
      by_line.calibrate_pixels(p.slp, p.ofs, std::span(counts).subspan(at, npix * 5), gl,
                               std::span(rad).subspan(at, npix * 5));
    }
    ASSERT_TRUE(same(rad.data(), want.data(), static_cast<int>(rad.size())));
    EXPECT_EQ(gl, g_ref);
  }
}

// --- line of sight ------------------------------------------------------------

float tilt_value(Rng& r) {
  return r.pick<float>({0.0f, -0.0f, 1e-45f, -1e-45f, 1e-30f, -1e-30f, 20.0f, -20.0f, 0.5f,
                        -0.5f, fnan, static_cast<float>(r.uniform(-25, 25)),
                        static_cast<float>(r.uniform(-25, 25)),
                        static_cast<float>(r.uniform(-0.1, 0.1))});
}

czcs::Attitude attitude(Rng& r) {
  switch (r.u32() % 8) {
    case 0:
      return {};
    case 1:
      return {-0.0f, -0.0f, -0.0f};
    case 2:  // one angle alone, each in turn: a swap of two shows
      return {static_cast<float>(r.uniform(-2, 2)), 0.0f, 0.0f};
    case 3:
      return {0.0f, static_cast<float>(r.uniform(-2, 2)), 0.0f};
    case 4:
      return {0.0f, 0.0f, static_cast<float>(r.uniform(-2, 2))};
    case 5:  // tens of degrees
      return {static_cast<float>(r.uniform(-40, 40)), static_cast<float>(r.uniform(-40, 40)),
              static_cast<float>(r.uniform(-40, 40))};
    case 6:
      return {special_or(r, 0.3f), special_or(r, -0.2f), special_or(r, 0.1f)};
    default:
      return {static_cast<float>(r.uniform(-1, 1)), static_cast<float>(r.uniform(-1, 1)),
              static_cast<float>(r.uniform(-1, 1))};
  }
}

TEST(Reference, LineOfSightThroughCzsubaAndTheCxxApi) {
  Rng r(3);
  for (int i = 0; i < 300000; ++i) {
    const double radeg = r.one_in(10) ? r.uniform(10, 100) : czcs_test::opaque(czcs_test::radeg);
    const double radrat = r.one_in(10) ? r.uniform(1.01, 1.6) : czcs::radius_ratio;
    const float tilt = tilt_value(r);
    const double xnu = r.one_in(20) ? r.pick<double>({0.0, -0.0, 39.36, -39.36, std::nan(""), 1e300})
                                    : r.uniform(-45, 45);
    const czcs::Attitude a = attitude(r);
    double ref[3], c[3];
    reading::czsuba(radeg, radrat, tilt, xnu, a.pitch, a.roll, a.yaw, ref[0], ref[1], ref[2]);
    float pitch = a.pitch, roll = a.roll, yaw = a.yaw, t = tilt;
    double rd = radeg, rr = radrat, x = xnu;
    czsuba_(&rd, &rr, &t, &x, &pitch, &roll, &yaw, &c[0], &c[1], &c[2]);
    const czcs::LineOfSight l = czcs::line_of_sight(radeg, radrat, tilt, xnu, a);
    for (int k = 0; k < 3; ++k) ASSERT_EQ(value_bits(c[k]), value_bits(ref[k])) << "case " << i << " output " << k;
    ASSERT_EQ(value_bits(l.rpsi), value_bits(ref[0])) << i;
    ASSERT_EQ(value_bits(l.rths), value_bits(ref[1])) << i;
    ASSERT_EQ(value_bits(l.rth), value_bits(ref[2])) << i;
  }
}

// --- sub-satellite latitude ---------------------------------------------------------

TEST(Reference, SubsatelliteLatitudeThroughSubsatAndTheCxxApi) {
  Rng r(4);
  for (int i = 0; i < 200000; ++i) {
    const double radeg = r.one_in(10) ? r.uniform(10, 100) : czcs_test::opaque(czcs_test::radeg);
    const double radrat = r.one_in(10) ? r.uniform(1.01, 1.6) : czcs::radius_ratio;
    const double xinclp = r.one_in(3) ? r.uniform(0, 30) : czcs::orbit_plane_angle;
    const float tilt = tilt_value(r);
    const double xnu = r.one_in(2) ? czcs::reference_scan_angle : r.uniform(-40, 40);
    const float xlat = special_or(r, static_cast<float>(r.uniform(-90, 90)));
    const czcs::Attitude a = attitude(r);
    const double want = reading::subsat(radeg, xlat, xinclp, radrat, tilt, xnu, a.pitch, a.roll, a.yaw);
    double pi = std::nan(""), ylats = 0, xlons = -7;
    float lat = xlat, lon = fnan, t = tilt, pitch = a.pitch, roll = a.roll, yaw = a.yaw;
    double rd = radeg, inc = xinclp, rr = radrat, x = xnu;
    subsat_(&pi, &rd, &lat, &lon, &inc, &rr, &t, &x, &pitch, &roll, &yaw, &ylats, &xlons);
    ASSERT_EQ(value_bits(ylats), value_bits(want)) << "case " << i;
    ASSERT_EQ(xlons, -7.0);
    ASSERT_EQ(value_bits(czcs::subsatellite_latitude(radeg, xlat, xinclp, radrat, tilt, xnu, a)),
              value_bits(want))
        << "case " << i;
  }
}

// --- scan lines ------------------------------------------------------------------

struct Line {
  double pi, radeg;
  float tilt;
  czcs::Attitude att;
  std::vector<float> xlat;
};

// Lines in runs that change one input at a time (the reuse table's key,
// slot by slot), tiny tilts around the near-nadir threshold of pixel 984
// (its earth-central angle crosses 1e-4 rad near a tilt of 0.038 degrees),
// latitudes up to the poles (the track-angle sine clamped beyond 80.7),
// and pi not a number now and then.
std::vector<Line> lines(int n) {
  Rng r(9);
  std::vector<Line> v;
  Line cur{czcs::default_pi, czcs::default_radeg, 20.0f, {}, std::vector<float>(npix)};
  for (int k = 0; k < n; ++k) {
    switch (r.u32() % 10) {
      case 0: cur.tilt = tilt_value(r); break;
      case 1: cur.att.yaw = static_cast<float>(r.uniform(-1, 1)); break;
      case 2: cur.att.roll = static_cast<float>(r.uniform(-1, 1)); break;
      case 3: cur.att.pitch = static_cast<float>(r.uniform(-1, 1)); break;
      case 4: cur.radeg = r.one_in(2) ? czcs::default_radeg : 57.3; break;
      case 5: cur.tilt = static_cast<float>(r.uniform(0.030, 0.046)) * (r.one_in(2) ? 1.0f : -1.0f); cur.att = {}; break;
      case 6: cur.att = attitude(r); break;
      default: break;  // unchanged: the lines of sight are reused
    }
    cur.pi = r.one_in(25) ? std::nan("") : (r.one_in(25) ? 3.0 : czcs::default_pi);
    const double centre = r.one_in(4) ? r.uniform(78, 89.9) * (r.one_in(2) ? 1 : -1) : r.uniform(-75, 75);
    const double step = r.uniform(0.5e-3, 2e-3);
    for (int i = 0; i < npix; ++i) {
      double lat = centre + step * (i - 983);
      lat = lat > 90 ? 90 : (lat < -90 ? -90 : lat);
      cur.xlat[static_cast<std::size_t>(i)] = special_or(r, static_cast<float>(lat));
    }
    if (r.one_in(30)) cur.xlat[973] = fnan;
    v.push_back(cur);
  }
  return v;
}

TEST(Reference, ScanLinesThroughSatangTheCxxApiAndScenes) {
  const std::vector<Line> ls = lines(500);
  std::vector<float> want_z(ls.size() * npix), want_a(ls.size() * npix);
  czcs::ScanGeometry geometry;
  for (std::size_t l = 0; l < ls.size(); ++l) {
    const Line& s = ls[l];
    float* wz = &want_z[l * npix];
    float* wa = &want_a[l * npix];
    reading::satang(s.pi, s.radeg, s.tilt, s.att.roll, s.att.pitch, s.att.yaw, s.xlat.data(), wz, wa);
    std::vector<float> z(npix), a(npix), xlon(npix, fnan);
    double pi = s.pi, radeg = s.radeg;
    float tilt = s.tilt, roll = s.att.roll, pitch = s.att.pitch, yaw = s.att.yaw;
    satang_(&pi, &radeg, &tilt, &roll, &pitch, &yaw, xlon.data(), s.xlat.data(), z.data(), a.data());
    ASSERT_TRUE(same(z.data(), wz, npix)) << "satang_ zenith, line " << l;
    ASSERT_TRUE(same(a.data(), wa, npix)) << "satang_ azimuth, line " << l;
    const std::span<const float, npix> lat(s.xlat.data(), npix);
    czcs::scan_line_angles(s.pi, s.radeg, s.tilt, s.att, lat, std::span<float, npix>(z.data(), npix),
                           std::span<float, npix>(a.data(), npix));
    ASSERT_TRUE(same(z.data(), wz, npix) && same(a.data(), wa, npix)) << "scan_line_angles, line " << l;
    geometry.angles(s.pi, s.radeg, s.tilt, s.att, lat, std::span<float, npix>(z.data(), npix),
                    std::span<float, npix>(a.data(), npix));
    ASSERT_TRUE(same(z.data(), wz, npix) && same(a.data(), wa, npix)) << "ScanGeometry, line " << l;
  }
  EXPECT_GT(geometry.reused_lines(), 50u);
  EXPECT_GT(geometry.recomputed_lines(), 100u);
  EXPECT_GT(geometry.rotated_lines(), 20u);  // lines whose attitude alone changed
  // A scene over threads, for the lines of default pi and radeg.
  std::vector<czcs::LineParameters> params;
  std::vector<float> xlat, wz, wa;
  for (std::size_t l = 0; l < ls.size(); ++l) {
    if (!(ls[l].pi == czcs::default_pi && ls[l].radeg == czcs::default_radeg)) continue;
    params.push_back({.tilt = ls[l].tilt, .att = ls[l].att});
    xlat.insert(xlat.end(), ls[l].xlat.begin(), ls[l].xlat.end());
    wz.insert(wz.end(), want_z.begin() + static_cast<std::ptrdiff_t>(l * npix),
              want_z.begin() + static_cast<std::ptrdiff_t>((l + 1) * npix));
    wa.insert(wa.end(), want_a.begin() + static_cast<std::ptrdiff_t>(l * npix),
              want_a.begin() + static_cast<std::ptrdiff_t>((l + 1) * npix));
  }
  for (unsigned threads : {1u, 4u}) {
    std::vector<float> z(xlat.size()), a(xlat.size());
    czcs::scene_angles(params, xlat, z, a, threads);
    ASSERT_TRUE(same(z.data(), wz.data(), static_cast<int>(z.size())) &&
                same(a.data(), wa.data(), static_cast<int>(a.size())))
        << threads << " threads";
  }
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  return RUN_ALL_TESTS();
}
