// SPDX-License-Identifier: BSD-3-Clause
// The scene's speed-up on N threads against the speed-up of N independent
// processes doing the same lines (printed by czcs_bench after its
// benchmarks, and by czcs_scene_scaling on its own).
//
// For each kind of scene (steady: one tilt and attitude; attitude: the
// tilt steady and the attitude changing every line, as telemetry gives it;
// changing: the tilt changes every line; untilted, the attitude changing
// every line) and N = 2, 4, 8 and all cores:
//   one      process_scene of all lines on one thread
//   threads  process_scene of all lines on N threads
//   procs    N processes (fork), each process_scene of its share of the
//            lines on one thread, timed from their release to the last
//            one's end
// and prints the speed-ups one/threads and one/procs and their ratio
// (goal: threads' speed-up at least 0.9 of the processes').  Medians of
// `repetitions` interleaved runs.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "czcs.hpp"
#include "scene_scaling.hpp"

namespace {

constexpr std::size_t npix = czcs::pixels_per_line;
constexpr std::size_t lines = 970;

struct Scene {
  std::vector<czcs::LineParameters> params;
  std::vector<float> xlat;
  std::vector<std::int16_t> counts;
  std::vector<float> rad, senz, sena;
  std::vector<std::int32_t> gains;
};

Scene make(const std::string& kind) {
  Scene s;
  s.params.resize(lines);
  s.xlat.resize(lines * npix);
  s.counts.resize(lines * npix * 5);
  s.rad.resize(lines * npix * 5);
  s.senz.resize(lines * npix);
  s.sena.resize(lines * npix);
  s.gains.resize(lines);
  for (std::size_t l = 0; l < lines; ++l) {
    auto& p = s.params[l];
    p.tilt = kind == "untilted" ? 0.0f : (kind == "changing" ? 20.0f - 0.01f * static_cast<float>(l) : 20.0f);
    p.att = {.roll = 0.1f, .pitch = -0.05f, .yaw = 0.02f};
    if (kind == "attitude" || kind == "untilted") {
      // A slow wander with a little noise: every line differs in its
      // last bits at least.
      const double t = static_cast<double>(l);
      p.att = {.roll = static_cast<float>(0.1 + 0.02 * std::sin(t / 300.0) + 1e-4 * std::sin(7.3 * t)),
               .pitch = static_cast<float>(-0.05 + 0.01 * std::cos(t / 200.0) + 1e-4 * std::cos(5.1 * t)),
               .yaw = static_cast<float>(0.02 + 0.015 * std::sin(t / 500.0) + 1e-4 * std::sin(3.7 * t))};
    }
    p.slp = {0.03598f, 0, 0, 0, 0.0148f};
    p.ofs = {0, 0, 0, 0, 1.2f};
    for (std::size_t i = 0; i < npix; ++i)
      s.xlat[l * npix + i] = static_cast<float>(25.0 + 0.0075 * static_cast<double>(l) +
                                                1.3e-3 * (static_cast<double>(i) - 983.0));
  }
  for (std::size_t i = 0; i < s.counts.size(); ++i) s.counts[i] = static_cast<std::int16_t>((i * 37) % 255);
  // Touch the outputs once, so that no run pays the first page faults.
  czcs::Calibrator cal(12000);
  std::int32_t g = 0;
  czcs::process_scene(cal, g, {s.params, s.xlat, s.counts}, {s.rad, s.senz, s.sena, s.gains}, 1);
  return s;
}

// Lines first..last of the scene on `threads` threads.
void run(Scene& s, std::size_t first, std::size_t last, unsigned threads) {
  const std::size_t n = last - first;
  czcs::Calibrator cal(12000);
  std::int32_t g = 0;
  czcs::process_scene(cal, g,
                      {std::span(s.params).subspan(first, n), std::span(s.xlat).subspan(first * npix, n * npix),
                       std::span(s.counts).subspan(first * npix * 5, n * npix * 5)},
                      {std::span(s.rad).subspan(first * npix * 5, n * npix * 5),
                       std::span(s.senz).subspan(first * npix, n * npix),
                       std::span(s.sena).subspan(first * npix, n * npix), std::span(s.gains).subspan(first, n)},
                      threads);
}

double seconds(auto&& f) {
  const auto t0 = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// N processes, each with its own outputs for its share of the lines: they
// are forked and warmed up (one run of their share, so that no page is
// faulted or copied in the timed run) before the clock starts; then all
// are released at once and timed until the last one is done.
double processes(Scene& s, unsigned n) {
  int ready[2], go[2], done[2];
  if (pipe(ready) != 0 || pipe(go) != 0 || pipe(done) != 0) std::abort();
  std::vector<pid_t> kids;
  for (unsigned k = 0; k < n; ++k) {
    const pid_t pid = fork();
    if (pid == 0) {
      const std::size_t first = lines * k / n, last = lines * (k + 1) / n;
      Scene own;  // private outputs, inputs shared read-only with the parent
      own.params.assign(s.params.begin() + static_cast<std::ptrdiff_t>(first), s.params.begin() + static_cast<std::ptrdiff_t>(last));
      own.xlat.assign(s.xlat.begin() + static_cast<std::ptrdiff_t>(first * npix), s.xlat.begin() + static_cast<std::ptrdiff_t>(last * npix));
      own.counts.assign(s.counts.begin() + static_cast<std::ptrdiff_t>(first * npix * 5),
                        s.counts.begin() + static_cast<std::ptrdiff_t>(last * npix * 5));
      own.rad.resize((last - first) * npix * 5);
      own.senz.resize((last - first) * npix);
      own.sena.resize((last - first) * npix);
      own.gains.resize(last - first);
      run(own, 0, last - first, 1);
      char c = 'r';
      if (write(ready[1], &c, 1) != 1 || read(go[0], &c, 1) != 1) std::_Exit(1);
      run(own, 0, last - first, 1);
      if (write(done[1], &c, 1) != 1) std::_Exit(1);
      std::_Exit(0);
    }
    kids.push_back(pid);
  }
  char c;
  for (unsigned k = 0; k < n; ++k)
    if (read(ready[0], &c, 1) != 1) std::abort();
  const double t = seconds([&] {
    const std::string all(n, 'g');
    if (write(go[1], all.data(), n) != static_cast<ssize_t>(n)) std::abort();
    for (unsigned k = 0; k < n; ++k)
      if (read(done[0], &c, 1) != 1) std::abort();
  });
  for (pid_t pid : kids) waitpid(pid, nullptr, 0);
  for (int fd : {ready[0], ready[1], go[0], go[1], done[0], done[1]}) close(fd);
  return t;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

void print_scene_scaling(int reps) {
  const unsigned all = std::max(1u, std::thread::hardware_concurrency());
  std::vector<unsigned> ns;
  for (unsigned n : {2u, 4u, 8u})
    if (n < all) ns.push_back(n);
  ns.push_back(all);
  std::printf("scene of %zu lines, calibration and angles; medians of %d runs; %u cores\n", lines, reps, all);
  std::printf("%-9s %3s %9s %9s %9s %8s %8s %7s\n", "scene", "N", "one ms", "threads", "procs",
              "thr x", "proc x", "ratio");
  for (const char* kind : {"steady", "attitude", "changing", "untilted"}) {
    Scene s = make(kind);
    for (unsigned n : ns) {
      std::vector<double> one, thr, proc;
      for (int r = 0; r < reps; ++r) {
        one.push_back(seconds([&] { run(s, 0, lines, 1); }));
        thr.push_back(seconds([&] { run(s, 0, lines, n); }));
        proc.push_back(processes(s, n));
      }
      const double o = median(one), t = median(thr), p = median(proc);
      std::printf("%-9s %3u %9.1f %9.1f %9.1f %8.2f %8.2f %7.2f\n", kind, n, o * 1e3, t * 1e3, p * 1e3,
                  o / t, o / p, p / t);
    }
  }
  std::fflush(stdout);
}
