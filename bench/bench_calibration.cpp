// SPDX-License-Identifier: BSD-3-Clause
// Calibration of a line: czcscal_ per pixel, alone and side by side with a
// literal C reading of the routine, the whole-line entry point, and a
// memcpy of the radiances' bytes.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <vector>

#include "czcs.h"
#include "czcs.hpp"

namespace {

constexpr std::size_t N = czcs::pixels_per_line;

struct LineData {
  std::vector<std::int16_t> counts = std::vector<std::int16_t>(N * 5);
  std::vector<float> rad = std::vector<float>(N * 5);
  float slp[5] = {0.03598f, 0, 0, 0, 0.0148f};
  float ofs[5] = {0, 0, 0, 0, 1.2f};
  LineData() {
    for (std::size_t i = 0; i < counts.size(); ++i)
      counts[i] = static_cast<std::int16_t>((i * 37) % 255);
  }
};

void pixels_counter(benchmark::State& state) {
  state.counters["ns_per_pixel"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * N,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * N * 5 * sizeof(float)));
}

extern "C" void literal_czcscal(std::int32_t* iorb, const float* slp, const float* ofs,
                                const std::int16_t* icnt, std::int32_t* igain, float* rad);

using Routine = void (*)(std::int32_t*, const float*, const float*, const std::int16_t*,
                         std::int32_t*, float*);

// One line calibrated pixel by pixel, one call of `routine` each.  The
// caller's variables live as long as the routine's own state, as in a
// program: the benchmarks are entered several times, and the routine
// identifies the gain on its first call only (a fresh igain of 0 on a
// later entry would be a gain outside 1..4).
template <Routine routine>
void line_by_pixels(LineData& d) {
  static std::int32_t iorb = 12000, igain = 0;
  for (std::size_t p = 0; p < N; ++p)
    routine(&iorb, d.slp, d.ofs, d.counts.data() + 5 * p, &igain, d.rad.data() + 5 * p);
  benchmark::DoNotOptimize(d.rad.data());
  benchmark::ClobberMemory();
}

template <Routine routine>
void per_pixel(benchmark::State& state) {
  LineData d;
  for (auto _ : state) line_by_pixels<routine>(d);
  pixels_counter(state);
}

void BM_czcscal_per_pixel(benchmark::State& state) { per_pixel<czcscal_>(state); }

// The same calls to a literal C reading of the routine (bench/literal_czcscal.c).
void BM_literal_czcscal_per_pixel(benchmark::State& state) { per_pixel<literal_czcscal>(state); }

// The two side by side: each iteration times a line through the literal
// reading and a line through czcscal_, one after the other, so that a
// slow spell of the machine falls on both alike; the counter is the ratio
// of the summed times.
void BM_czcscal_ratio(benchmark::State& state) {
  using clock = std::chrono::steady_clock;
  LineData a, b;
  double literal_s = 0, czcscal_s = 0;
  for (auto _ : state) {
    const auto t0 = clock::now();
    line_by_pixels<literal_czcscal>(a);
    const auto t1 = clock::now();
    line_by_pixels<czcscal_>(b);
    const auto t2 = clock::now();
    literal_s += std::chrono::duration<double>(t1 - t0).count();
    czcscal_s += std::chrono::duration<double>(t2 - t1).count();
  }
  state.counters["czcscal_over_literal"] = czcscal_s / literal_s;
}

void BM_calibrate_line(benchmark::State& state) {
  LineData d;
  czcs::Calibrator cal(12000);
  std::int32_t igain = 0;
  for (auto _ : state) {
    cal.calibrate_pixels(std::span<const float, 5>(d.slp), std::span<const float, 5>(d.ofs),
                         d.counts, igain, d.rad);
    benchmark::DoNotOptimize(d.rad.data());
    benchmark::ClobberMemory();
  }
  pixels_counter(state);
}

void BM_memcpy_radiances(benchmark::State& state) {
  LineData d;
  std::vector<float> src(N * 5, 1.0f);
  for (auto _ : state) {
    std::memcpy(d.rad.data(), src.data(), src.size() * sizeof(float));
    benchmark::DoNotOptimize(d.rad.data());
    benchmark::ClobberMemory();
  }
  pixels_counter(state);
}

BENCHMARK(BM_czcscal_per_pixel);
BENCHMARK(BM_literal_czcscal_per_pixel);
BENCHMARK(BM_czcscal_ratio);
BENCHMARK(BM_calibrate_line);
BENCHMARK(BM_memcpy_radiances);

}  // namespace
