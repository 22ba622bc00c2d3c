// SPDX-License-Identifier: BSD-3-Clause
// Runs the benchmarks, then prints the ratios against the goals, all
// taken from this one run.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <thread>
#include <vector>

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
  for (const char* tilt : {"20", "0", "-20"}) {
    for (const char* att : {"0", "1"}) {
      const std::string args = std::string("/tilt:") + tilt + "/att:" + att;
      const double rec = get(c, "BM_satang_recompute" + args);
      const double flo = get(c, "BM_satang_floor" + args);
      const double reu = get(c, "BM_satang_reuse" + args);
      char label[96];
      std::snprintf(label, sizeof label, "satang_ recompute / floor, tilt %s, attitude %s", tilt,
                    att);
      ratio(label, rec, flo, "<= 1.15");
      std::snprintf(label, sizeof label, "satang_ recompute / reuse, tilt %s, attitude %s", tilt,
                    att);
      ratio(label, rec, reu, ">= 4");
    }
  }
  ratio("czcscal_ per pixel / literal C reading", get(c, "BM_czcscal_per_pixel"),
        get(c, "BM_literal_czcscal_per_pixel"), "<= 1.0, aim 0.8");
  ratio("czcscal_ per pixel / whole line", get(c, "BM_czcscal_per_pixel"),
        get(c, "BM_calibrate_line"), ">= 5");
  ratio("whole line / memcpy of the radiances", get(c, "BM_calibrate_line"),
        get(c, "BM_memcpy_radiances"), "<= 2");
  const double one = get(c, "BM_scene/threads:1/real_time");
  const unsigned all = std::max(1u, std::thread::hardware_concurrency());
  for (unsigned t : {2u, 4u, all}) {
    if (t > all || (t == all && (t == 2 || t == 4)) || (t == all && t == 1)) continue;
    const double tn = get(c, "BM_scene/threads:" + std::to_string(t) + "/real_time");
    char label[96], goal[32];
    std::snprintf(label, sizeof label, "scene speed-up on %u threads", t);
    std::snprintf(goal, sizeof goal, ">= %.1f", 0.8 * t);
    ratio(label, one, tn, goal);
    if (t == all) break;
  }
  benchmark::Shutdown();
  return 0;
}
