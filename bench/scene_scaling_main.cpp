// SPDX-License-Identifier: BSD-3-Clause
// czcs_scene_scaling -- the scene on threads against independent processes.
//
//   build/bench/bench/czcs_scene_scaling [REPETITIONS]   (default 7)
#include <cstdlib>

#include "scene_scaling.hpp"

int main(int argc, char** argv) {
  print_scene_scaling(argc > 1 ? std::atoi(argv[1]) : 7);
  return 0;
}
