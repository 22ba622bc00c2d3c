// SPDX-License-Identifier: BSD-3-Clause
// The pool of threads at the system's limits: a thread the system refuses
// is a std::system_error with its reason, the call having run nothing, and
// the pool goes on serving calls with the threads it has; a call asking
// for more threads than the CPUs the process may run on starts no more
// than those.
//
// The refusal comes from RLIMIT_NPROC in a child process.  The limit does
// not bind a process with CAP_SYS_RESOURCE or CAP_SYS_ADMIN, so a child of
// root first becomes an unprivileged user that no other process is (then
// the limit counts the child's threads alone, and can let exactly one
// more start), or nobody.  The child reports through its exit status: a
// child killed by a signal (SIGABRT from std::terminate) fails the test.
#include <gtest/gtest.h>

#include <grp.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "czcs.hpp"
#include "scene/worker_pool.hpp"
#include "support.hpp"

namespace {

constexpr std::size_t npix = czcs::pixels_per_line;
constexpr int skipped = 77;

std::size_t tasks_of_this_process() {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/task")) ++n;
  return n;
}

// Runs a call of n tasks on `threads` threads; the number of tasks that
// did not run exactly once, or -1 when the call threw std::system_error
// (its code in *code) with no task run.
long call(std::size_t n, unsigned threads, int* code = nullptr) {
  std::vector<int> runs(n, 0);
  try {
    czcs::detail::parallel_for(n, threads, [&](std::size_t i) noexcept { ++runs[i]; });
  } catch (const std::system_error& e) {
    if (code) *code = e.code().value();
    const bool none = std::all_of(runs.begin(), runs.end(), [](int r) { return r == 0; });
    return none ? -1 : static_cast<long>(n);
  }
  return std::count_if(runs.begin(), runs.end(), [](int r) { return r != 1; });
}

struct Scene {
  std::vector<czcs::LineParameters> lines;
  std::vector<float> xlat;
  std::vector<std::int16_t> counts;
  std::vector<float> rad, senz, sena;
  std::vector<std::int32_t> gains;
  std::int32_t igain = 2;
  czcs::Calibrator calibrator{9000};

  explicit Scene(std::size_t n)
      : lines(n), xlat(n * npix), counts(n * npix * 5), rad(n * npix * 5, -1.0f),
        senz(n * npix, -1.0f), sena(n * npix, -1.0f), gains(n, -1) {
    for (std::size_t l = 0; l < n; ++l) {
      lines[l].tilt = l % 2 ? 20.0f : 0.0f;
      lines[l].slp = {0.03598f, 0, 0, 0, 0.0148f};
      for (std::size_t i = 0; i < npix; ++i)
        xlat[l * npix + i] = 30.0f + 0.01f * static_cast<float>(l);
    }
    for (std::size_t i = 0; i < counts.size(); ++i)
      counts[i] = static_cast<std::int16_t>(i % 251);
  }
  void process(unsigned threads) {
    czcs::process_scene(calibrator, igain, {lines, xlat, counts}, {rad, senz, sena, gains},
                        threads);
  }
  bool untouched() const {
    auto all = [](const auto& v, auto x) {
      return std::all_of(v.begin(), v.end(), [x](auto y) { return y == x; });
    };
    return all(rad, -1.0f) && all(senz, -1.0f) && all(sena, -1.0f) && all(gains, -1) &&
           igain == 2 && std::isnan(calibrator.band1_slope());
  }
};

bool same_bits(const std::vector<float>& a, const std::vector<float>& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](float x, float y) {
    return czcs_test::value_bits(x) == czcs_test::value_bits(y);
  });
}

int fail(const char* what) {
  std::fprintf(stderr, "child: %s\n", what);
  return 1;
}

int skip(const char* why) {
  std::fprintf(stderr, "child: %s\n", why);
  return skipped;
}

// Limits this process to `more` threads beyond those it has, counting
// every process of its user: exact for a user of its own.
bool allow(rlimit& limit, std::size_t more) {
  limit.rlim_cur = static_cast<rlim_t>(tasks_of_this_process() + more);
  return setrlimit(RLIMIT_NPROC, &limit) == 0;
}

// From a task of a call that holds the pool: a call of `threads` threads
// that starts its own.  As call().
long call_while_busy(unsigned threads, int* code) {
  std::atomic<long> result{0};
  std::atomic<int> c{0};
  czcs::detail::parallel_for(2, 2, [&](std::size_t i) noexcept {
    if (i != 0) return;
    int k = 0;
    result = call(16, threads, &k);
    c = k;
  });
  *code = c;
  return result;
}

// The child's part: 0 when every check holds, `skipped` when this machine
// cannot produce the refusal.
int refused_threads_child() {
  const unsigned cpus = czcs::detail::usable_cpus();
  if (cpus < 2) return skip("one CPU: no call starts a thread");
  // Threads the pool has before the limit (one helper with three CPUs or
  // more), and one thread more than that, which the limit refuses.
  const unsigned warm = cpus >= 3 ? 2 : 1, more = warm + 1;
  Scene reference(6);
  reference.process(1);
  // A thread started and joined first: a sanitizer's runtime that starts
  // threads of its own at the first one does so before the limit.
  std::thread([] {}).join();
  if (call(64, warm) != 0) return fail("the call before the limit");

  rlimit limit{};
  if (getrlimit(RLIMIT_NPROC, &limit) != 0) return fail("getrlimit");
  const rlim_t hard = limit.rlim_max;
  if (!allow(limit, 0)) return fail("setrlimit");
  // A user no other process has (derived from the process id), so that
  // the limit counts this process alone; nobody if that is refused.
  bool own_user = false;
  if (geteuid() == 0) {
    if (setgroups(0, nullptr) != 0) return skip("cannot drop the groups");
    const auto uid = static_cast<uid_t>(0x40000000u + static_cast<unsigned>(getpid()));
    own_user = setgid(uid) == 0 && setuid(uid) == 0;
    if (!own_user && (setgid(65534) != 0 || setuid(65534) != 0))
      return skip("cannot become an unprivileged user");
  }
  try {
    std::thread([] {}).join();
    return skip("RLIMIT_NPROC does not bind this process");
  } catch (const std::system_error&) {
  }
  const std::size_t tasks = tasks_of_this_process();
  int code = 0;

  // No thread to be had.  The pool's path, refused twice; then a call on
  // the threads it has.
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (call(64, more, &code) != -1) return fail("a refused call did not throw, or ran tasks");
    if (code != EAGAIN) return fail("the error code is not EAGAIN");
  }
  if (call(64, warm) != 0) return fail("the call after a refusal");
  // A call that finds the pool busy starts threads of its own: refused too.
  if (warm >= 2 && (call_while_busy(2, &code) != -1 || code != EAGAIN))
    return fail("a busy pool's own thread refused");

  // The scene: refused with nothing written, then the bits of one thread.
  Scene s(6);
  try {
    s.process(more);
    return fail("a refused scene did not throw");
  } catch (const std::system_error& e) {
    if (e.code().value() != EAGAIN) return fail("the scene's error code is not EAGAIN");
    if (std::string(e.what()).find(std::strerror(EAGAIN)) == std::string::npos)
      return fail("the scene's message does not give the reason");
  }
  if (!s.untouched()) return fail("a refused scene wrote something");
  s.process(warm);
  if (!same_bits(s.rad, reference.rad) || !same_bits(s.senz, reference.senz) ||
      !same_bits(s.sena, reference.sena) || s.gains != reference.gains ||
      s.igain != reference.igain)
    return fail("the scene after a refusal differs from one thread's");
  if (tasks_of_this_process() != tasks) return fail("a refused call left threads behind");

  // One thread to be had, and a call needing two more: the pool keeps the
  // one it started, and a later call runs on it.
  if (own_user && warm + 2 <= cpus) {
    if (!allow(limit, 1)) return fail("setrlimit");
    if (call(64, warm + 2, &code) != -1 || code != EAGAIN)
      return fail("a call refused its second new thread did not throw, or ran tasks");
    if (tasks_of_this_process() != tasks + 1) return fail("the pool lost the thread it started");
    if (call(64, warm + 1) != 0) return fail("the call on the thread started before a refusal");
  }
  // The same for a busy pool's own threads: the one started runs no task.
  if (own_user && warm >= 2) {
    if (!allow(limit, 1)) return fail("setrlimit");
    if (call_while_busy(3, &code) != -1 || code != EAGAIN)
      return fail("a busy pool's call refused its second thread did not throw, or ran tasks");
  }

  // Limit lifted: exit() joins the pool's threads (and a leak checker may
  // start its own).
  limit.rlim_cur = hard;
  if (setrlimit(RLIMIT_NPROC, &limit) != 0) return fail("lifting the limit");
  return 0;
}

TEST(ThreadLimit, ARefusedThreadIsASystemErrorAndThePoolGoesOn) {
#if defined(__SANITIZE_THREAD__)
  // ThreadSanitizer stops a child of a multithreaded process that starts
  // a thread.
  if (tasks_of_this_process() > 1) GTEST_SKIP() << "under ThreadSanitizer: run this test alone";
#endif
  std::fflush(nullptr);
  const pid_t pid = fork();
  ASSERT_NE(pid, -1);
  if (pid == 0) std::exit(refused_threads_child());
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_FALSE(WIFSIGNALED(status)) << "the child was killed by signal " << WTERMSIG(status);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == skipped) GTEST_SKIP() << "see the child's reason above";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "see the child's message";
}

// The number of CPUs this process may run on, counted here on its own.
unsigned affinity_cpus() {
  cpu_set_t set;
  EXPECT_EQ(sched_getaffinity(0, sizeof set, &set), 0);
  return static_cast<unsigned>(CPU_COUNT(&set));
}

TEST(ThreadLimit, ThreadCountIsBoundedByTheAffinityMask) {
  const unsigned cpus = affinity_cpus();
  EXPECT_EQ(czcs::detail::usable_cpus(), cpus);
  const struct {
    unsigned requested, expected;
  } cases[] = {{0, cpus}, {1, 1}, {2, std::min(2u, cpus)}, {cpus, cpus}, {cpus + 1, cpus},
               {1000, cpus}, {~0u, cpus}};
  for (const auto& c : cases)
    EXPECT_EQ(czcs::detail::thread_count(c.requested), c.expected) << c.requested;
}

TEST(ThreadLimit, NoCallStartsMoreThreadsThanCpus) {
  // A sanitizer's runtime that starts a thread of its own at the first
  // thread started does so before the count.
  std::thread([] {}).join();
  const std::size_t before = tasks_of_this_process();
  const std::size_t cpus = czcs::detail::usable_cpus();
  for (unsigned threads : {1000u, 0u, static_cast<unsigned>(cpus) + 7})
    ASSERT_EQ(call(2000, threads), 0) << threads;
  EXPECT_LE(tasks_of_this_process(), before + (cpus - 1));
  // A call that finds the pool busy, with threads of its own.
  std::atomic<std::size_t> most{0};
  czcs::detail::parallel_for(2, 2, [&](std::size_t i) noexcept {
    if (i != 0) return;
    czcs::detail::parallel_for(2000, 1000, [&](std::size_t) noexcept {
      const std::size_t t = tasks_of_this_process();
      for (std::size_t m = most; t > m && !most.compare_exchange_weak(m, t);) {
      }
    });
  });
  EXPECT_LE(most.load(), before + 2 * (cpus - 1));
  Scene s(300);
  s.process(1000);
  EXPECT_LE(tasks_of_this_process(), before + (cpus - 1));
}

// Under a mask narrower than the machine (taskset -c 0, a batch
// scheduler's share), the pool counts the mask's CPUs, not the machine's.
// The count is read once per process, so the check runs in a new process
// (this binary, exec'd) started with the narrowed mask, which it inherits.
TEST(ThreadLimit, AReducedAffinityMaskIsTheCount) {
  const unsigned machine = std::max(1u, std::thread::hardware_concurrency());
  cpu_set_t set;
  ASSERT_EQ(sched_getaffinity(0, sizeof set, &set), 0);
  int first = 0;
  while (first < CPU_SETSIZE && !CPU_ISSET(first, &set)) ++first;
  ASSERT_LT(first, CPU_SETSIZE);
  if (machine < 2) GTEST_SKIP() << "one CPU: no narrower mask to run under";
  std::fflush(nullptr);
  const pid_t pid = fork();
  ASSERT_NE(pid, -1);
  if (pid == 0) {
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    if (sched_setaffinity(0, sizeof one, &one) != 0) _exit(3);
    char filter[] = "--gtest_filter=ThreadLimit.ThreadCountIsBoundedByTheAffinityMask";
    char self[] = "/proc/self/exe";
    char* argv[] = {self, filter, nullptr};
    execv(self, argv);
    _exit(4);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status)) << "the child was killed by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0) << "under a mask of CPU " << first
                                    << " alone; see the child's output above";
}

}  // namespace
