// SPDX-License-Identifier: BSD-3-Clause
// The scene on threads against independent processes (bench/scene_scaling.cpp).
#ifndef CZCS_BENCH_SCENE_SCALING_HPP
#define CZCS_BENCH_SCENE_SCALING_HPP

// Prints the table of speed-ups and ratios, medians of `repetitions` runs.
// Forks: each child runs on one thread and never touches the library's
// pool of threads, so idle pool threads in the caller do no harm.
void print_scene_scaling(int repetitions);

#endif
