// SPDX-License-Identifier: BSD-3-Clause
// The pool of threads under the scene functions: calls of many sizes and
// thread counts, from several threads at once (so that some find the pool
// busy and run on threads of their own), each task run exactly once and
// all of them done when the call returns.  The counts are plain integers,
// so ThreadSanitizer also sees whether the call's return follows every
// task's writes.
#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <random>
#include <thread>
#include <vector>

#include "scene/worker_pool.hpp"

namespace {

void calls(unsigned seed, int count) {
  std::mt19937 rng(seed);
  for (int c = 0; c < count; ++c) {
    const std::size_t n = rng() % 100;
    const unsigned threads = static_cast<unsigned>(rng() % 9);  // 0: as many as cores
    std::vector<int> runs(n, 0);
    // A task takes a few microseconds, so that a call returning before its
    // helpers' last tasks end would find them not yet counted.
    czcs::detail::parallel_for(n, threads, [&](std::size_t i) noexcept {
      const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(3);
      while (std::chrono::steady_clock::now() < until) {
      }
      ++runs[i];
    });
    for (std::size_t i = 0; i < n; ++i)
      ASSERT_EQ(runs[i], 1) << "call " << c << ": task " << i << " of " << n << " on " << threads
                            << " threads";
  }
}

TEST(WorkerPool, EveryTaskOnceAndAllDoneWhenTheCallReturns) {
  calls(1, 2000);
  std::vector<std::thread> callers;
  for (unsigned k = 0; k < 3; ++k) callers.emplace_back(calls, 10 + k, 500);
  for (std::thread& t : callers) t.join();
}

}  // namespace
