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
#include "common/exact_arithmetic.hpp"

#include "scene/worker_pool.hpp"

#include <unistd.h>
#if defined(__linux__)
#include <linux/futex.h>
#include <sys/syscall.h>
#endif

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdint>
#include <mutex>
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

  // false when the pool is busy with another caller's tasks.
  bool run(std::size_t n, unsigned threads, void (*task)(void*, std::size_t), void* context) {
    std::unique_lock<std::mutex> busy(busy_, std::try_to_lock);
    if (!busy.owns_lock()) return false;
    if (owner_ != getpid()) {  // after fork(): the threads are gone
      for (std::thread& t : threads_) t.detach();
      threads_.clear();
      owner_ = getpid();
    }
    const auto helpers = static_cast<std::uint32_t>(std::min<std::size_t>(threads, n) - 1);
    const std::uint32_t before = generation_.load(std::memory_order_relaxed);
    while (threads_.size() < helpers) threads_.emplace_back([this, before] { work(before); });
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

}  // namespace

void parallel_for(std::size_t n, unsigned threads, void (*task)(void*, std::size_t),
                  void* context) noexcept {
  if (threads == 0) threads = std::max(1u, std::thread::hardware_concurrency());
  if (n == 0) return;
  if (threads == 1 || n == 1) {
    for (std::size_t i = 0; i < n; ++i) task(context, i);
    return;
  }
  if (pool().run(n, threads, task, context)) return;
  // The pool is busy: threads of this call's own.
  const std::size_t nt = std::min<std::size_t>(threads, n);
  std::atomic<std::size_t> next{0};
  auto drain = [&] {
    for (std::size_t i; (i = next.fetch_add(1, std::memory_order_relaxed)) < n;) task(context, i);
  };
  std::vector<std::thread> own;
  own.reserve(nt - 1);
  for (std::size_t t = 1; t < nt; ++t) own.emplace_back(drain);
  drain();
  for (std::thread& t : own) t.join();
}

}  // namespace czcs::detail
