// SPDX-License-Identifier: BSD-3-Clause
// angle_run compiled for the processor at hand (internal).
#ifndef CZCS_GEOMETRY_ANGLE_RUNS_HPP
#define CZCS_GEOMETRY_ANGLE_RUNS_HPP

#include <cstddef>

#include "geometry/azimuths.hpp"
#include "geometry/kernels.hpp"

namespace czcs::detail {

using AngleRun = void (*)(const LineFrame& f, const PixelRun& p, const float* xlat, float* senz,
                          float* sena, std::size_t n) noexcept;

// angle_run (geometry/scan_line.hpp) for the baseline instruction set.
void angle_run_baseline(const LineFrame& f, const PixelRun& p, const float* xlat, float* senz,
                        float* sena, std::size_t n) noexcept;

// The same for AVX2, where the processor has it (avx2_available()), and
// nullptr elsewhere.
extern const AngleRun angle_run_avx2;
bool avx2_available() noexcept;

// The one of them to use here: AVX2 where available.
AngleRun angle_run_for_this_cpu() noexcept;

}  // namespace czcs::detail

#endif
