// SPDX-License-Identifier: BSD-3-Clause
// Built-in calibration tables of bands 1..4 (internal).
//
// Two-index tables are stored band fastest, gain (or break point) second:
// element (band b, column c), both from 1, is at [(c-1)*4 + (b-1)].
// Every entry is the single-precision value nearest the decimal shown in
// tables.cpp, where its exact bits are given beside it.
#ifndef CZCS_CALIBRATION_TABLES_HPP
#define CZCS_CALIBRATION_TABLES_HPP

#include <array>
#include <cstdint>

namespace czcs::detail {

inline constexpr int decay_points = 5;

extern const std::array<float, 16> slope;         // calibration slope (band, gain)
extern const float yint[16];                      // intercept (band, gain)
extern const float rk[16];                        // correction factor (band, gain)
extern const float dec[20];                       // relative sensitivity (band, break point)
extern const std::int32_t iorbdec[decay_points];  // orbits of the break points

constexpr int at(int band, int column) noexcept { return (column - 1) * 4 + (band - 1); }

}  // namespace czcs::detail

#endif
