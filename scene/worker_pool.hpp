// SPDX-License-Identifier: BSD-3-Clause
// A pool of worker threads for the scene functions (internal).
//
// Created on first use, grown to the largest number of threads a caller
// has asked for, and shut down (its threads joined) when the process
// exits.  A call with one thread never touches it.  run() is for one
// caller at a time; a caller that finds the pool busy (another thread's
// scene, or a scene started from inside a task) runs its tasks on threads
// of its own instead, so calls never wait on each other or deadlock.
#ifndef CZCS_SCENE_WORKER_POOL_HPP
#define CZCS_SCENE_WORKER_POOL_HPP

#include <cstddef>

namespace czcs::detail {

// Runs task(context, i) for every i in [0, n), on up to `threads` threads
// (the calling thread among them), and returns when all are done.  Tasks
// must not throw.
void parallel_for(std::size_t n, unsigned threads, void (*task)(void* context, std::size_t i),
                  void* context) noexcept;

// The same with any callable, f(i).
template <class F>
void parallel_for(std::size_t n, unsigned threads, const F& f) noexcept {
  parallel_for(
      n, threads, [](void* c, std::size_t i) { (*static_cast<const F*>(c))(i); },
      const_cast<void*>(static_cast<const void*>(&f)));
}

}  // namespace czcs::detail

#endif
