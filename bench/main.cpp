// SPDX-License-Identifier: BSD-3-Clause
// Runs the benchmarks, then prints the ratios against the goals, all
// taken from this one run, and (without arguments) the scene on threads
// against independent processes.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "scene_scaling.hpp"

namespace {

class Collector : public benchmark::ConsoleReporter {
 public:
  // Real time per iteration, ns: the median of the repetitions when
  // there are several (this machine is shared, and the median is the
  // figure least moved by a neighbour's load), else the one run.
  std::map<std::string, double> real_ns;
  std::map<std::string, double> counters;  // name/counter -> value (median when repeated)
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      const bool median = r.run_type == Run::RT_Aggregate && r.aggregate_name == "median";
      for (const auto& [cname, c] : r.counters) {
        const std::string key = r.run_name.str() + "#" + cname;
        if (median || (r.run_type == Run::RT_Iteration && !counters.count(key)))
          counters[key] = c.value;
      }
      const double ns =
          r.GetAdjustedRealTime() * (r.time_unit == benchmark::kMillisecond ? 1e6 : 1.0);
      const std::string name = r.run_name.str();
      if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median") {
        real_ns[name] = ns;
      } else if (r.run_type == Run::RT_Iteration && !real_ns.count(name)) {
        real_ns[name] = ns;
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
};

double counter(const Collector& c, const std::string& name) {
  auto it = c.counters.find(name);
  return it == c.counters.end() ? 0.0 : it->second;
}

double get(const Collector& c, const std::string& name) {
  auto it = c.real_ns.find(name);
  return it == c.real_ns.end() ? 0.0 : it->second;
}

void ratio(const char* what, double num, double den, const char* goal) {
  if (num > 0 && den > 0) std::printf("  %-52s %7.2f   (goal %s)\n", what, num / den, goal);
}

}  // namespace

int main(int argc, char** argv) {
  // Without arguments: five repetitions in random interleaving (so that
  // a slow spell of this shared machine falls on every benchmark alike),
  // medians shown.
  std::vector<char*> args(argv, argv + argc);
  char reps[] = "--benchmark_repetitions=5";
  char aggregates[] = "--benchmark_display_aggregates_only=true";
  char interleave[] = "--benchmark_enable_random_interleaving=true";
  if (argc == 1) {
    args.push_back(reps);
    args.push_back(aggregates);
    args.push_back(interleave);
  }
  int n = static_cast<int>(args.size());
  benchmark::Initialize(&n, args.data());
  Collector c;
  benchmark::RunSpecifiedBenchmarks(&c);
  std::printf("\nRatios from this run\n");
  // The satang_ ratios from the benchmark that times floor, recomputed and
  // reused lines in turn, iteration after iteration.
  auto shown = [](const char* what, double v, const char* goal) {
    if (v > 0) std::printf("  %-52s %7.2f   (goal %s)\n", what, v, goal);
  };
  for (const char* tilt : {"20", "0", "-20"}) {
    for (const char* att : {"0", "1"}) {
      const std::string name = std::string("BM_satang_ratios/tilt:") + tilt + "/att:" + att + "#";
      char label[96];
      std::snprintf(label, sizeof label, "satang_ recompute / floor, tilt %s, attitude %s", tilt, att);
      shown(label, counter(c, name + "recompute_over_floor"), "<= 1.15");
      std::snprintf(label, sizeof label, "satang_ reuse / its floor, tilt %s, attitude %s", tilt, att);
      shown(label, counter(c, name + "reuse_over_floor"), "<= 1.15");
      std::snprintf(label, sizeof label, "  the same on two lanes (no AVX2), tilt %s, att. %s", tilt, att);
      const double two = counter(c, name + "two_lane_reuse_over_floor");
      if (two > 0) std::printf("  %-52s %7.2f   (for information)\n", label, two);
      std::snprintf(label, sizeof label, "satang_ recompute / reuse, tilt %s, attitude %s", tilt, att);
      shown(label, counter(c, name + "recompute_over_reuse"), ">= 4");
      std::snprintf(label, sizeof label, "attitude changed / recompute, tilt %s", tilt);
      shown(label, counter(c, name + "turned_over_recompute"), "<= 0.5");
      std::snprintf(label, sizeof label, "attitude changed / its floor, tilt %s", tilt);
      shown(label, counter(c, name + "turned_over_floor"), "<= 1.15");
      std::snprintf(label, sizeof label, "untilted, attitude changed / reused");
      shown(label, counter(c, name + "attitude_changed_over_reuse"), "<= 1.15");
    }
  }
  // Likewise czcscal_ against the literal reading, line after line.
  shown("czcscal_ per pixel / literal C reading", counter(c, "BM_czcscal_ratio#czcscal_over_literal"),
        "<= 1.0, aim 0.8");
  ratio("czcscal_ per pixel / whole line", get(c, "BM_czcscal_per_pixel"),
        get(c, "BM_calibrate_line"), ">= 5");
  ratio("whole line / memcpy of the radiances", get(c, "BM_calibrate_line"),
        get(c, "BM_memcpy_radiances"), "<= 2");
  benchmark::Shutdown();
  // The scene on threads against independent processes (forks: after the
  // benchmarks, whose threads are done), when the scene is among those run.
  if (argc == 1) {
    std::printf("\nThe scene on N threads against N independent processes (goal: ratio >= 0.9)\n");
    print_scene_scaling(7);
  }
  return 0;
}
