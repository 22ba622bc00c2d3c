// SPDX-License-Identifier: BSD-3-Clause
// Helpers shared by the tests.
#ifndef CZCS_TESTS_SUPPORT_HPP
#define CZCS_TESTS_SUPPORT_HPP

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <string>

namespace czcs_test {

inline std::uint32_t bits(float x) { return std::bit_cast<std::uint32_t>(x); }
inline std::uint64_t bits(double x) { return std::bit_cast<std::uint64_t>(x); }

// The bits of a result with every not-a-number as one value.  Which NaN an
// operation returns (sign, payload) is not part of the contract: IEEE 754
// leaves it open when several operands are NaN, and a compiler may swap
// the operands of a commutative operation.  Every other bit is.
inline std::uint32_t value_bits(float x) { return std::isnan(x) ? 0x7fc00000u : bits(x); }
inline std::uint64_t value_bits(double x) { return std::isnan(x) ? 0x7ff8000000000000u : bits(x); }

// Hides a value from the optimiser, so that a libm call on it is made at
// run time by the platform's library and never folded by the compiler
// (which folds with a correctly rounded library of its own).
template <class T>
T opaque(T x) {
  volatile T v = x;
  return v;
}

inline constexpr double radeg = 180.0 / 3.141592653589793;
inline constexpr double pi = 3.141592653589793;

// A value given to three significant digits: |actual - expected| must be
// within half a unit of the third digit.
inline ::testing::AssertionResult Near3(double actual, double expected) {
  const double unit = std::pow(10.0, std::floor(std::log10(std::fabs(expected))) - 2.0);
  if (std::fabs(actual - expected) <= 0.5 * unit * (1.0 + 1e-9))
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << actual << " is not " << expected << " to three digits";
}

}  // namespace czcs_test

#define EXPECT_BITS_EQ(a, b) EXPECT_EQ(czcs_test::bits(a), czcs_test::bits(b))

#endif
