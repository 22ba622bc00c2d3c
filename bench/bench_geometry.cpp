// SPDX-License-Identifier: BSD-3-Clause
// satang_ per scan line against the floor of its libm calls, and with the
// lines of sight reused from line to line.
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

// Every line changes one bit of the yaw (+0 and -0 for no attitude, which
// is still no attitude), so nothing can be reused.
void BM_satang_recompute(benchmark::State& state) {
  Line line;
  const double pi = czcs::default_pi, radeg = czcs::default_radeg;
  const float tilt = static_cast<float>(state.range(0));
  const czcs::Attitude base = attitude(state.range(1));
  const float yaws[2] = {base.yaw, state.range(1) ? std::nextafter(base.yaw, 1.0f) : -0.0f};
  int k = 0;
  for (auto _ : state) {
    const float yaw = yaws[k ^= 1];
    satang_(&pi, &radeg, &tilt, &base.roll, &base.pitch, &yaw, line.xlon.data(), line.xlat.data(),
            line.senz.data(), line.sena.data());
    benchmark::DoNotOptimize(line.sena.data());
    benchmark::ClobberMemory();
  }
  state.counters["ns_per_pixel"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * N,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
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

// The three measured side by side: each iteration times one floor, one
// recomputed line and one reused line, one after the other, so that a slow
// spell of the machine falls on all three alike; the counters are the
// ratios of the summed times.
void BM_satang_ratios(benchmark::State& state) {
  using clock = std::chrono::steady_clock;
  Line line;
  const double pi = czcs::default_pi, radeg = czcs::default_radeg;
  const float tilt = static_cast<float>(state.range(0));
  const czcs::Attitude base = attitude(state.range(1));
  const czcs_bench::Trace t = czcs_bench::trace_line(pi, radeg, tilt, base, line.xlat.data());
  const czcs_bench::Trace tr =
      czcs_bench::trace_reused_line(pi, radeg, tilt, base, line.xlat.data());
  const float yaws[2] = {base.yaw, state.range(1) ? std::nextafter(base.yaw, 1.0f) : -0.0f};
  czcs::ScanGeometry steady;
  // The reused line with the two-lane kernel that processors without
  // AVX2 run (the benchmark's own build of it), for information.
  const auto kept = std::make_unique<czcs_bench::KeptLine>(radeg, tilt, base);
  double floor_s = 0, recompute_s = 0, reuse_s = 0, reuse_floor_s = 0, reuse2_s = 0;
  int k = 0;
  for (auto _ : state) {
    const auto tr0 = clock::now();
    benchmark::DoNotOptimize(czcs_bench::run_floor(tr));
    const auto t0 = clock::now();
    reuse_floor_s += std::chrono::duration<double>(t0 - tr0).count();
    benchmark::DoNotOptimize(czcs_bench::run_floor(t));
    const auto t1 = clock::now();
    const float yaw = yaws[k ^= 1];
    satang_(&pi, &radeg, &tilt, &base.roll, &base.pitch, &yaw, line.xlon.data(), line.xlat.data(),
            line.senz.data(), line.sena.data());
    benchmark::ClobberMemory();
    const auto t2 = clock::now();
    steady.angles(pi, radeg, tilt, base, line.xlat, line.senz, line.sena);
    benchmark::ClobberMemory();
    const auto t3 = clock::now();
    kept->angles(pi, radeg, tilt, line.xlat.data(), line.senz.data(), line.sena.data());
    benchmark::ClobberMemory();
    reuse2_s += std::chrono::duration<double>(clock::now() - t3).count();
    floor_s += std::chrono::duration<double>(t1 - t0).count();
    recompute_s += std::chrono::duration<double>(t2 - t1).count();
    reuse_s += std::chrono::duration<double>(t3 - t2).count();
  }
  state.counters["recompute_over_floor"] = recompute_s / floor_s;
  state.counters["recompute_over_reuse"] = recompute_s / reuse_s;
  state.counters["reuse_over_floor"] = reuse_s / reuse_floor_s;
  state.counters["two_lane_reuse_over_floor"] = reuse2_s / reuse_floor_s;
}

void tilts_and_attitudes(benchmark::internal::Benchmark* b) {
  b->ArgNames({"tilt", "att"});
  for (int tilt : {20, 0, -20})
    for (int att : {0, 1}) b->Args({tilt, att});
}

BENCHMARK(BM_satang_floor)->Apply(tilts_and_attitudes);
BENCHMARK(BM_satang_recompute)->Apply(tilts_and_attitudes);
BENCHMARK(BM_satang_reuse)->Apply(tilts_and_attitudes);
BENCHMARK(BM_satang_ratios)->Apply(tilts_and_attitudes);

}  // namespace
