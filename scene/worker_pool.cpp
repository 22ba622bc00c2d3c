// SPDX-License-Identifier: BSD-3-Clause
// parallel_for -- tasks over a pool of threads that lives across calls.
//
// Arithmetic contract: none; the tasks compute.
//
// Notes:
//   1. Starting threads for every scene cost more than the scene's own
//      set-up on many cores; the pool's threads are started once, on the
//      first call that needs them, and more are added when a call asks for
//      more.  They wait on a condition variable between calls.
//   2. Tasks are handed out through an atomic counter, one index at a
//      time, so a task that runs long does not hold up the others.
//   3. At exit the pool's destructor wakes its threads and joins them.  A
//      child process after fork() has none of them: the pool notices
//      (the process id changed) and starts its own.
#include "common/exact_arithmetic.hpp"

#include "scene/worker_pool.hpp"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace czcs::detail {

namespace {

class WorkerPool {
 public:
  ~WorkerPool() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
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
    const std::size_t helpers = std::min<std::size_t>(threads, n) - 1;
    while (threads_.size() < helpers) threads_.emplace_back([this] { work(); });
    {
      std::lock_guard<std::mutex> lock(mutex_);
      task_ = task;
      context_ = context;
      count_ = n;
      next_.store(0, std::memory_order_relaxed);
      done_ = 0;
      accepting_ = helpers;
      ++generation_;
    }
    wake_.notify_all();
    const std::size_t mine = drain(task, context, n);
    std::unique_lock<std::mutex> lock(mutex_);
    done_ += mine;
    // Every task done, and no helper still inside this call's tasks; a
    // helper that wakes later finds nothing to join.
    finished_.wait(lock, [this] { return done_ == count_ && active_ == 0; });
    accepting_ = 0;
    return true;
  }

 private:
  // Takes indices until none is left; returns how many it ran.
  std::size_t drain(void (*task)(void*, std::size_t), void* context, std::size_t n) {
    std::size_t ran = 0;
    for (std::size_t i; (i = next_.fetch_add(1, std::memory_order_relaxed)) < n; ++ran)
      task(context, i);
    return ran;
  }

  void work() {
    std::uint64_t seen = 0;
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      wake_.wait(lock, [&] { return stop_ || generation_ != seen; });
      if (stop_) return;
      seen = generation_;
      if (accepting_ == 0) continue;  // this call wants fewer threads, or is over
      --accepting_;
      ++active_;
      void (*const task)(void*, std::size_t) = task_;
      void* const context = context_;
      const std::size_t n = count_;
      lock.unlock();
      const std::size_t ran = drain(task, context, n);
      lock.lock();
      done_ += ran;
      --active_;
      finished_.notify_all();
    }
  }

  std::mutex busy_;   // one caller at a time
  std::mutex mutex_;  // everything below
  std::condition_variable wake_, finished_;
  std::vector<std::thread> threads_;
  pid_t owner_ = getpid();
  bool stop_ = false;
  std::uint64_t generation_ = 0;
  void (*task_)(void*, std::size_t) = nullptr;
  void* context_ = nullptr;
  std::size_t count_ = 0, done_ = 0, accepting_ = 0, active_ = 0;
  std::atomic<std::size_t> next_{0};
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
