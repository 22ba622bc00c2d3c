// SPDX-License-Identifier: BSD-3-Clause
// Built-in calibration tables of bands 1..4.
//
// Each value is written as the decimal of the instrument's calibration and
// commented with the exact bits of the float it rounds to, so that the
// tables can be checked against the compiled library without trusting the
// compiler's decimal conversion.
#include "common/exact_arithmetic.hpp"

#include "calibration/tables.hpp"

#include "czcs/calibration.hpp"

namespace czcs::detail {

// Calibration slope, band fastest.
const std::array<float, 16> slope = {
    // gain 1
    0.04452f,  // 0x3d365a9b
    0.03103f,  // 0x3cfe32a0
    0.02467f,  // 0x3cca18bd
    0.01136f,  // 0x3c3a1f4b
    // gain 2
    0.03598f,  // 0x3d135fc4
    0.02493f,  // 0x3ccc3a00
    0.02015f,  // 0x3ca5119d
    0.00897f,  // 0x3c12f6e8
    // gain 3
    0.02968f,  // 0x3cf32379
    0.02032f,  // 0x3ca67621
    0.01643f,  // 0x3c869835
    0.00741f,  // 0x3bf2cf96
    // gain 4
    0.02113f,  // 0x3cad18d2
    0.01486f,  // 0x3c73775c
    0.01181f,  // 0x3c417ebb
    0.00535f,  // 0x3baf4f0e
};

// Intercept, band fastest.
const float yint[16] = {
    // gain 1
    0.03963f,  // 0x3d225311
    0.05361f,  // 0x3d5b9629
    0.08013f,  // 0x3da41b33
    0.01136f,  // 0x3c3a1f4b
    // gain 2
    0.03963f,  // 0x3d225311
    0.05361f,  // 0x3d5b9629
    0.08013f,  // 0x3da41b33
    0.01136f,  // 0x3c3a1f4b
    // gain 3
    0.03963f,  // 0x3d225311
    0.06461f,  // 0x3d84523f
    0.09503f,  // 0x3dc29f17
    0.01136f,  // 0x3c3a1f4b
    // gain 4
    0.03963f,  // 0x3d225311
    0.06361f,  // 0x3d8245f6
    0.09159f,  // 0x3dbb938a
    0.01136f,  // 0x3c3a1f4b
};

// Correction factor, band fastest.
const float rk[16] = {
    // gain 1
    1.018f,  // 0x3f824dd3
    0.982f,  // 0x3f7b645a
    0.974f,  // 0x3f795810
    1.008f,  // 0x3f810625
    // gain 2
    1.021f,  // 0x3f82b021
    0.983f,  // 0x3f7ba5e3
    0.963f,  // 0x3f76872b
    1.02f,   // 0x3f828f5c
    // gain 3
    1.011f,  // 0x3f816873
    0.988f,  // 0x3f7ced91
    0.947f,  // 0x3f726e98
    1.016f,  // 0x3f820c4a
    // gain 4
    1.02f,   // 0x3f828f5c
    0.972f,  // 0x3f78d4fe
    0.95f,   // 0x3f733333
    1.01f,   // 0x3f8147ae
};

// Relative sensitivity at the break points, band fastest.
const float dec[20] = {
    // orbit 1
    1.0f, 1.0f, 1.0f, 1.0f,  // 0x3f800000
    // orbit 5000
    0.92f,  // 0x3f6b851f
    0.98f,  // 0x3f7ae148
    0.99f,  // 0x3f7d70a4
    1.0f,   // 0x3f800000
    // orbit 7000
    0.84f,  // 0x3f570a3d
    0.97f,  // 0x3f7851ec
    0.99f,  // 0x3f7d70a4
    1.0f,   // 0x3f800000
    // orbit 20000
    0.73f,  // 0x3f3ae148
    0.86f,  // 0x3f5c28f6
    0.91f,  // 0x3f68f5c3
    1.0f,   // 0x3f800000
    // orbit 39000
    0.59f,  // 0x3f170a3d
    0.78f,  // 0x3f47ae14
    0.84f,  // 0x3f570a3d
    0.91f,  // 0x3f68f5c3
};

const std::int32_t iorbdec[decay_points] = {1, 5000, 7000, 20000, 39000};

}  // namespace czcs::detail

const czcs::SlopeTable& czcs::builtin_slope_table() noexcept { return detail::slope; }
