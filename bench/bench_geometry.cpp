// SPDX-License-Identifier: BSD-3-Clause
// satang_ per scan line against the floor of its libm calls, with the
// lines of sight reused from line to line, and turned to a new attitude.
#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <cmath>
#include <memory>
#include <vector>

#include "czcs.h"
#include "czcs.hpp"
#include "libm_trace.hpp"

namespace {

constexpr int N = czcs::pixels_per_line;

struct Line {
  std::array<float, N> xlat, xlon, senz, sena;
  Line() {
    for (int i = 0; i < N; ++i) {
      xlat[static_cast<std::size_t>(i)] = static_cast<float>(30.0 + 1.3e-3 * (i - 983));
      xlon[static_cast<std::size_t>(i)] = 0.0f;
    }
  }
};

// Arguments: tilt, attitude (0: none, 1: roll 0.1 pitch -0.05 yaw 0.02).
czcs::Attitude attitude(std::int64_t which) {
  return which ? czcs::Attitude{.roll = 0.1f, .pitch = -0.05f, .yaw = 0.02f} : czcs::Attitude{};
}

// Every line changes one bit of radeg, so nothing can be reused.
void BM_satang_recompute(benchmark::State& state) {
  Line line;
  const double pi = czcs::default_pi;
  const double radegs[2] = {czcs::default_radeg, std::nextafter(czcs::default_radeg, 0.0)};
  const float tilt = static_cast<float>(state.range(0));
  const czcs::Attitude a = attitude(state.range(1));
  int k = 0;
  for (auto _ : state) {
    const double& radeg = radegs[k ^= 1];
    satang_(&pi, &radeg, &tilt, &a.roll, &a.pitch, &a.yaw, line.xlon.data(), line.xlat.data(),
            line.senz.data(), line.sena.data());
    benchmark::DoNotOptimize(line.sena.data());
    benchmark::ClobberMemory();
  }
  state.counters["ns_per_pixel"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * N,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Every line changes one bit of the yaw, as attitude telemetry does: a
// tilted line turns its kept unrotated vectors, an untilted one is reused.
void BM_satang_attitude_changed(benchmark::State& state) {
  Line line;
  const double pi = czcs::default_pi, radeg = czcs::default_radeg;
  const float tilt = static_cast<float>(state.range(0));
  const czcs::Attitude a = attitude(1);
  const float yaws[2] = {a.yaw, std::nextafter(a.yaw, 1.0f)};
  int k = 0;
  for (auto _ : state) {
    const float yaw = yaws[k ^= 1];
    satang_(&pi, &radeg, &tilt, &a.roll, &a.pitch, &yaw, line.xlon.data(), line.xlat.data(),
            line.senz.data(), line.sena.data());
    benchmark::DoNotOptimize(line.sena.data());
    benchmark::ClobberMemory();
  }
}

void BM_satang_reuse(benchmark::State& state) {
  Line line;
  const double pi = czcs::default_pi, radeg = czcs::default_radeg;
  const float tilt = static_cast<float>(state.range(0));
  const czcs::Attitude a = attitude(state.range(1));
  for (auto _ : state) {
    satang_(&pi, &radeg, &tilt, &a.roll, &a.pitch, &a.yaw, line.xlon.data(), line.xlat.data(),
            line.senz.data(), line.sena.data());
    benchmark::DoNotOptimize(line.sena.data());
    benchmark::ClobberMemory();
  }
}

// The floor: the libm calls of one recomputed line on their arguments.
void BM_satang_floor(benchmark::State& state) {
  Line line;
  const czcs_bench::Trace t = czcs_bench::trace_line(czcs::default_pi, czcs::default_radeg,
                                                     static_cast<float>(state.range(0)),
                                                     attitude(state.range(1)), line.xlat.data());
  for (auto _ : state) benchmark::DoNotOptimize(czcs_bench::run_floor(t));
  state.counters["libm_calls"] = static_cast<double>(t.calls());
}

// The lines measured side by side: each iteration times a floor, a
// recomputed line (one bit of radeg changes), a reused line and the reused
// line's floor, and with an attitude a line whose yaw alone changed by one
// bit (tilted: turned from the kept vectors, against its own floor;
// untilted: reused), one after the other, so that a slow spell of the
// machine falls on all alike; the counters are the ratios of the summed
// times.
void BM_satang_ratios(benchmark::State& state) {
  using clock = std::chrono::steady_clock;
  using seconds = std::chrono::duration<double>;
  Line line;
  const double pi = czcs::default_pi, radeg = czcs::default_radeg;
  const double radegs[2] = {radeg, std::nextafter(radeg, 0.0)};
  const float tilt = static_cast<float>(state.range(0));
  const czcs::Attitude base = attitude(state.range(1));
  const bool turns = state.range(1) != 0;
  const czcs_bench::Trace t = czcs_bench::trace_line(pi, radeg, tilt, base, line.xlat.data());
  const czcs_bench::Trace tr =
      czcs_bench::trace_reused_line(pi, radeg, tilt, base, line.xlat.data());
  const czcs_bench::Trace tt = tilt != 0.0f && turns
                                   ? czcs_bench::trace_rotated_line(pi, radeg, tilt, base, line.xlat.data())
                                   : czcs_bench::Trace{};
  const float yaws[2] = {base.yaw, std::nextafter(base.yaw, 1.0f)};
  const auto steady = std::make_unique<czcs::ScanGeometry>();
  const auto turning = std::make_unique<czcs::ScanGeometry>();
  // The reused line with the two-lane kernel that processors without
  // AVX2 run (the benchmark's own build of it), for information.
  const auto kept = std::make_unique<czcs_bench::KeptLine>(radeg, tilt, base);
  double floor_s = 0, recompute_s = 0, reuse_s = 0, reuse_floor_s = 0, reuse2_s = 0, turn_s = 0,
         turn_floor_s = 0;
  int k = 0;
  for (auto _ : state) {
    const auto tr0 = clock::now();
    benchmark::DoNotOptimize(czcs_bench::run_floor(tr));
    const auto t0 = clock::now();
    benchmark::DoNotOptimize(czcs_bench::run_floor(t));
    const auto t1 = clock::now();
    const double& rd = radegs[k ^= 1];
    satang_(&pi, &rd, &tilt, &base.roll, &base.pitch, &base.yaw, line.xlon.data(), line.xlat.data(),
            line.senz.data(), line.sena.data());
    benchmark::ClobberMemory();
    const auto t2 = clock::now();
    steady->angles(pi, radeg, tilt, base, line.xlat, line.senz, line.sena);
    benchmark::ClobberMemory();
    const auto t3 = clock::now();
    kept->angles(pi, radeg, tilt, line.xlat.data(), line.senz.data(), line.sena.data());
    benchmark::ClobberMemory();
    const auto t4 = clock::now();
    if (turns) {
      czcs::Attitude a = base;
      a.yaw = yaws[k];
      turning->angles(pi, radeg, tilt, a, line.xlat, line.senz, line.sena);
      benchmark::ClobberMemory();
    }
    const auto t5 = clock::now();
    if (!tt.sin.empty()) benchmark::DoNotOptimize(czcs_bench::run_floor(tt));
    const auto t6 = clock::now();
    reuse_floor_s += seconds(t0 - tr0).count();
    floor_s += seconds(t1 - t0).count();
    recompute_s += seconds(t2 - t1).count();
    reuse_s += seconds(t3 - t2).count();
    reuse2_s += seconds(t4 - t3).count();
    turn_s += seconds(t5 - t4).count();
    turn_floor_s += seconds(t6 - t5).count();
  }
  state.counters["recompute_over_floor"] = recompute_s / floor_s;
  state.counters["recompute_over_reuse"] = recompute_s / reuse_s;
  state.counters["reuse_over_floor"] = reuse_s / reuse_floor_s;
  state.counters["two_lane_reuse_over_floor"] = reuse2_s / reuse_floor_s;
  if (turns && tilt != 0.0f) {
    state.counters["turned_over_recompute"] = turn_s / recompute_s;
    state.counters["turned_over_floor"] = turn_s / turn_floor_s;
  } else if (turns) {
    state.counters["attitude_changed_over_reuse"] = turn_s / reuse_s;
  }
}

void tilts_and_attitudes(benchmark::internal::Benchmark* b) {
  b->ArgNames({"tilt", "att"});
  for (int tilt : {20, 0, -20})
    for (int att : {0, 1}) b->Args({tilt, att});
}

BENCHMARK(BM_satang_floor)->Apply(tilts_and_attitudes);
BENCHMARK(BM_satang_recompute)->Apply(tilts_and_attitudes);
BENCHMARK(BM_satang_reuse)->Apply(tilts_and_attitudes);
BENCHMARK(BM_satang_attitude_changed)->ArgName("tilt")->Arg(20)->Arg(0)->Arg(-20);
BENCHMARK(BM_satang_ratios)->Apply(tilts_and_attitudes);

}  // namespace
