// SPDX-License-Identifier: BSD-3-Clause
// parallel_for -- tasks over a pool of threads that lives across calls.
//
// Arithmetic contract: none; the tasks compute.
//
// Notes:
//   1. Starting threads for every scene cost more than the scene's own
//      set-up on many cores; the pool's threads are started once, on the
//      first call that needs them, and more are added when a call asks for
//      more.  Between calls they sleep on a generation counter (a futex
//      on Linux) that every call advances.  A call wakes
//      them all at once and each takes one of the call's slots or goes
//      back to sleep, with no lock to pass from one to the next: with a
//      condition variable and its mutex the helpers woke one after the
//      other, which cost about 100 us a call on a virtual machine.
//   2. Tasks are handed out through an atomic counter, one index at a
//      time, so a task that runs long does not hold up the others.  The
//      caller drains them too; when none is left it closes the slots no
//      helper has taken yet and waits only for the helpers that took one.
//   3. At exit the pool's destructor wakes its threads and joins them.  A
//      child process after fork() has none of them: the pool notices
//      (the process id changed) and starts its own.
//   4. No call runs on more threads than the CPUs the process may run on
//      (its affinity mask: taskset, a cpuset, a batch scheduler's share;
//      a CPU quota that leaves the mask whole is not seen).  More threads
//      would only take turns on those CPUs, and a pool grown to the
//      largest count ever asked for would keep them for the life of the
//      process.  The mask is read once, so the per-call path costs no
//      system call for it.
//   5. Every thread a call needs is started before any of its tasks runs.
//      When the system refuses one (EAGAIN: a limit on processes or
//      threads; ENOMEM), the call throws std::system_error with that
//      reason and has written nothing.  It does not go on with the
//      threads it has: the bits would be the same, but the caller would
//      never learn that the threads it asked for are not to be had.  The
//      pool's threads started so far stay, asleep on the generation
//      counter like the others, so a later call asking for no more than
//      them runs as before; a thread of a busy-pool call's own is joined
//      before the call throws.
#include "common/exact_arithmetic.hpp"

#include "scene/worker_pool.hpp"

#include <unistd.h>
#if defined(__linux__)
#include <linux/futex.h>
#include <sched.h>
#include <sys/syscall.h>
#endif

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace czcs::detail {

namespace {

// Sleeping while a 32-bit counter holds a value, and waking every sleeper:
// a futex on Linux (std::atomic's wait would make the shared library
// export a symbol of the C++ library's own), std::atomic's wait elsewhere.
using Counter = std::atomic<std::uint32_t>;
static_assert(sizeof(Counter) == sizeof(std::uint32_t) && Counter::is_always_lock_free);

void wait_while(const Counter& c, std::uint32_t value) noexcept {
#if defined(__linux__)
  while (c.load(std::memory_order_acquire) == value)
    syscall(SYS_futex, &c, FUTEX_WAIT_PRIVATE, value, nullptr, nullptr, 0);
#else
  c.wait(value, std::memory_order_acquire);
#endif
}

void wake_all(Counter& c) noexcept {
#if defined(__linux__)
  syscall(SYS_futex, &c, FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0);
#else
  c.notify_all();
#endif
}

// From a handler of a failure to start thread `index` (the caller is
// thread 1) of the `count` a call runs on: the system's reason, with what
// was being done; any other exception (std::bad_alloc) as it is.
[[noreturn]] void rethrow_refused(std::size_t index, std::size_t count) {
  try {
    throw;
  } catch (const std::system_error& e) {
    char what[96];
    std::snprintf(what, sizeof what, "czcs: could not start thread %zu of %zu", index, count);
    throw std::system_error(e.code(), what);
  }
}

class WorkerPool {
 public:
  ~WorkerPool() {
    stop_.store(true, std::memory_order_relaxed);
    generation_.fetch_add(1, std::memory_order_release);
    wake_all(generation_);
    if (owner_ == getpid())
      for (std::thread& t : threads_) t.join();
    else
      for (std::thread& t : threads_) t.detach();  // not ours: inherited by fork()
  }

  // Runs the call on `threads` threads, 2 <= threads <= n; false when the
  // pool is busy with another caller's tasks.
  bool run(std::size_t n, std::size_t threads, void (*task)(void*, std::size_t), void* context) {
    std::unique_lock<std::mutex> busy(busy_, std::try_to_lock);
    if (!busy.owns_lock()) return false;
    if (owner_ != getpid()) {  // after fork(): the threads are gone
      for (std::thread& t : threads_) t.detach();
      threads_.clear();
      owner_ = getpid();
    }
    const auto helpers = static_cast<std::uint32_t>(threads - 1);
    const std::uint32_t before = generation_.load(std::memory_order_relaxed);
    if (threads_.size() < helpers) grow(helpers, before);
    // No helper reads these until it has a slot, and no slot is open.
    task_ = task;
    context_ = context;
    count_ = n;
    next_.store(0, std::memory_order_relaxed);
    unfinished_.store(helpers, std::memory_order_relaxed);
    slots_.store(helpers, std::memory_order_release);
    generation_.fetch_add(1, std::memory_order_release);
    wake_all(generation_);
    drain(task, context, n);
    // Every task is taken.  Close the slots no helper has taken (a helper
    // slow to wake finds none), then wait for those that did.
    const std::uint32_t untaken = slots_.exchange(0, std::memory_order_acq_rel);
    if (untaken != 0) unfinished_.fetch_sub(untaken, std::memory_order_acq_rel);
    for (std::uint32_t u; (u = unfinished_.load(std::memory_order_acquire)) != 0;)
      wait_while(unfinished_, u);
    return true;
  }

 private:
  // Starts helpers up to `helpers`, each waiting for the generation after
  // `before`.  A refused thread throws; those started stay (note 5).
  void grow(std::uint32_t helpers, std::uint32_t before) {
    threads_.reserve(helpers);
    try {
      while (threads_.size() < helpers) threads_.emplace_back([this, before] { work(before); });
    } catch (...) {
      rethrow_refused(threads_.size() + 2, std::size_t{helpers} + 1);
    }
  }

  // Takes indices until none is left.
  void drain(void (*task)(void*, std::size_t), void* context, std::size_t n) {
    for (std::size_t i; (i = next_.fetch_add(1, std::memory_order_relaxed)) < n;) task(context, i);
  }

  // A slot of the current call, if one is open.
  bool take_slot() {
    std::uint32_t s = slots_.load(std::memory_order_relaxed);
    while (s != 0 && !slots_.compare_exchange_weak(s, s - 1, std::memory_order_acquire,
                                                   std::memory_order_relaxed)) {
    }
    return s != 0;
  }

  void work(std::uint32_t seen) {
    for (;;) {
      wait_while(generation_, seen);
      seen = generation_.load(std::memory_order_acquire);
      if (stop_.load(std::memory_order_relaxed)) return;
      if (!take_slot()) continue;  // this call wants fewer threads, or is over
      drain(task_, context_, count_);
      if (unfinished_.fetch_sub(1, std::memory_order_acq_rel) == 1) wake_all(unfinished_);
    }
  }

  std::mutex busy_;  // one caller at a time
  std::vector<std::thread> threads_;
  pid_t owner_ = getpid();
  // The call: written by the caller while no slot is open, read by a
  // helper once it has taken one.
  void (*task_)(void*, std::size_t) = nullptr;
  void* context_ = nullptr;
  std::size_t count_ = 0;
  std::atomic<std::size_t> next_{0};
  Counter generation_{0};  // one more for every call, and at exit
  std::atomic<std::uint32_t> slots_{0};  // helpers the call still takes
  Counter unfinished_{0};  // helpers of the call not yet done
  std::atomic<bool> stop_{false};
};

WorkerPool& pool() {
  static WorkerPool p;
  return p;
}

// The pool is busy: `threads` threads of this call's own (the caller
// among them), all started before a task runs, joined before it returns.
void run_own(std::size_t n, std::size_t threads, void (*task)(void*, std::size_t), void* context) {
  constexpr std::uint32_t waiting = 0, go = 1, give_up = 2;
  Counter gate{waiting};
  std::atomic<std::size_t> next{0};
  auto drain = [&] {
    for (std::size_t i; (i = next.fetch_add(1, std::memory_order_relaxed)) < n;) task(context, i);
  };
  auto helper = [&] {
    wait_while(gate, waiting);
    if (gate.load(std::memory_order_acquire) == go) drain();
  };
  std::vector<std::thread> own;
  own.reserve(threads - 1);
  auto release = [&](std::uint32_t how) {
    gate.store(how, std::memory_order_release);
    wake_all(gate);
  };
  try {
    while (own.size() < threads - 1) own.emplace_back(helper);
  } catch (...) {
    release(give_up);
    for (std::thread& t : own) t.join();
    rethrow_refused(own.size() + 2, threads);
  }
  release(go);
  drain();
  for (std::thread& t : own) t.join();
}

unsigned count_cpus() noexcept {
#if defined(__linux__)
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    const int n = CPU_COUNT(&set);
    if (n > 0) return static_cast<unsigned>(n);
  }
#endif
  // Elsewhere, or a mask wider than cpu_set_t's 1024 CPUs.
  return std::max(1u, std::thread::hardware_concurrency());
}

}  // namespace

unsigned usable_cpus() noexcept {
  static const unsigned cpus = count_cpus();
  return cpus;
}

unsigned thread_count(unsigned requested) noexcept {
  const unsigned cpus = usable_cpus();
  return requested == 0 ? cpus : std::min(requested, cpus);
}

void parallel_for(std::size_t n, unsigned threads, void (*task)(void*, std::size_t),
                  void* context) {
  if (n == 0) return;
  const std::size_t nt = std::min<std::size_t>(thread_count(threads), n);
  if (nt == 1) {
    for (std::size_t i = 0; i < n; ++i) task(context, i);
    return;
  }
  if (pool().run(n, nt, task, context)) return;
  run_own(n, nt, task, context);
}

}  // namespace czcs::detail
