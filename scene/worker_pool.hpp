// SPDX-License-Identifier: BSD-3-Clause
// A pool of worker threads for the scene functions (internal).
//
// Created on first use, grown to the largest number of threads a caller
// has asked for but never past the CPUs this process may run on (a call
// asking for more runs on that many), and shut down (its threads joined)
// when the process exits.  A call with one thread never touches it.
// run() is for one caller at a time; a caller that finds the pool busy
// (another thread's scene, or a scene started from inside a task) runs its
// tasks on threads of its own instead, so calls never wait on each other
// or deadlock.
//
// A call that cannot start every thread it needs (the system refuses one:
// a limit on processes, or memory) runs none of its tasks and throws
// std::system_error with the system's reason.  The threads it did start
// stay in the pool and serve later calls.
#ifndef CZCS_SCENE_WORKER_POOL_HPP
#define CZCS_SCENE_WORKER_POOL_HPP

#include <cstddef>

namespace czcs::detail {

// The CPUs this process may run on: its affinity mask on Linux (counted
// once, at the first call), the hardware's count elsewhere; at least 1.
unsigned usable_cpus() noexcept;

// The threads a call asking for `requested` runs on: 0 and anything above
// usable_cpus() mean usable_cpus().
unsigned thread_count(unsigned requested) noexcept;

// Runs task(context, i) for every i in [0, n), on up to
// thread_count(threads) threads (the calling thread among them), and
// returns when all are done.  Tasks must not throw.  Throws
// std::system_error, having run no task, when a thread it needs cannot be
// started.
void parallel_for(std::size_t n, unsigned threads, void (*task)(void* context, std::size_t i),
                  void* context);

// The same with any callable, f(i).
template <class F>
void parallel_for(std::size_t n, unsigned threads, const F& f) {
  parallel_for(
      n, threads, [](void* c, std::size_t i) { (*static_cast<const F*>(c))(i); },
      const_cast<void*>(static_cast<const void*>(&f)));
}

}  // namespace czcs::detail

#endif
