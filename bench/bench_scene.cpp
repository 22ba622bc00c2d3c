// SPDX-License-Identifier: BSD-3-Clause
// A scene of 970 lines on 1, 2, 4 and all cores.
#include <benchmark/benchmark.h>

#include <thread>
#include <vector>

#include "czcs.hpp"

namespace {

constexpr std::size_t N = czcs::pixels_per_line;
constexpr std::size_t lines = 970;

// Inputs and outputs of a whole scene in flat arrays, line after line: pixel p of line l is at l *
// N + p, and its five channels start at five times that.
struct SceneData {
  std::vector<czcs::LineParameters> params = std::vector<czcs::LineParameters>(lines);
  std::vector<float> xlat = std::vector<float>(lines * N);
  std::vector<std::int16_t> counts = std::vector<std::int16_t>(lines * N * 5);
  std::vector<float> rad = std::vector<float>(lines * N * 5), senz = std::vector<float>(lines * N),
                     sena = std::vector<float>(lines * N);
  std::vector<std::int32_t> gains = std::vector<std::int32_t>(lines);
  SceneData() {
    for (std::size_t l = 0; l < lines; ++l) {
      // Tilt and attitude are the same on every line, so this measures the steady case, where
      // lines of sight can be reused.
      params[l].tilt = 20.0f;
      params[l].att = {.roll = 0.1f, .pitch = -0.05f, .yaw = 0.02f};
      params[l].slp = {0.03598f, 0, 0, 0, 0.0148f};
      params[l].ofs = {0, 0, 0, 0, 1.2f};
      for (std::size_t i = 0; i < N; ++i)
        xlat[l * N + i] = static_cast<float>(25.0 + 0.0075 * static_cast<double>(l) +
                                             1.3e-3 * (static_cast<double>(i) - 983.0));
    }
    for (std::size_t i = 0; i < counts.size(); ++i)
      counts[i] = static_cast<std::int16_t>((i * 37) % 255);
  }
};

void BM_scene(benchmark::State& state) {
  // Static, because the function is entered several times; the arrays are filled once, outside the
  // timed loop.
  static SceneData d;
  const auto threads = static_cast<unsigned>(state.range(0));
  for (auto _ : state) {
    // Calibrator and gain start afresh together, so every iteration does the same work.
    czcs::Calibrator cal(12000);
    std::int32_t igain = 0;
    czcs::process_scene(cal, igain, {d.params, d.xlat, d.counts}, {d.rad, d.senz, d.sena, d.gains},
                        threads);
    benchmark::ClobberMemory();
  }
  state.counters["lines_per_s"] = benchmark::Counter(
      static_cast<double>(state.iterations() * lines), benchmark::Counter::kIsRate);
}

void thread_counts(benchmark::internal::Benchmark* b) {
  b->ArgName("threads");
  const int all = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  // Counts below `all` only, so none is registered twice: 6 cores give 1, 2, 4, 6.
  for (int t : {1, 2, 4})
    if (t < all) b->Arg(t);
  b->Arg(all);
}

// Wall-clock time, since the main thread's CPU time would miss work done on other threads;
// lines_per_s follows it.
BENCHMARK(BM_scene)->Apply(thread_counts)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
