// SPDX-License-Identifier: BSD-3-Clause
// Fuzz input decoding: values of any bit pattern, taken from the input
// bytes in order; past the end, zeros.
#ifndef CZCS_FUZZ_INPUT_HPP
#define CZCS_FUZZ_INPUT_HPP

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace czcs_fuzz {

class Reader {
 public:
  Reader(const std::uint8_t* data, std::size_t size) : p_(data), end_(data + size) {}
  template <class T>
  T take() {
    unsigned char b[sizeof(T)] = {};
    for (auto& c : b)
      if (p_ < end_) c = *p_++;
    T v;
    std::memcpy(&v, b, sizeof(T));
    return v;
  }
  bool empty() const { return p_ >= end_; }
  std::size_t left() const { return static_cast<std::size_t>(end_ - p_); }

 private:
  const std::uint8_t* p_;
  const std::uint8_t* end_;
};

template <class T>
bool same_bits(T a, T b) {
  return std::memcmp(&a, &b, sizeof(T)) == 0;
}

// The same value: the same bits, or both not-a-number.  Which NaN an
// operation returns is not part of the contract (IEEE 754 leaves it open
// when several operands are NaN, and compilers swap the operands of
// commutative operations); every other bit is.
template <class T>
bool same_value(T a, T b) {
  return (std::isnan(a) && std::isnan(b)) || same_bits(a, b);
}

// A property that does not hold: report and abort, so the fuzzer keeps
// the input.
[[noreturn]] inline void violated(const char* what, const char* file, int line) {
  std::fprintf(stderr, "%s:%d: property violated: %s\n", file, line, what);
  std::abort();
}

}  // namespace czcs_fuzz

#define FUZZ_REQUIRE(cond)                                       \
  do {                                                           \
    if (!(cond)) czcs_fuzz::violated(#cond, __FILE__, __LINE__); \
  } while (0)

// A sentinel no routine computes: a signalling NaN with a payload.
inline constexpr std::uint32_t sentinel_f = 0x7fa5a5a5u;
inline constexpr std::uint64_t sentinel_d = 0x7ff5a5a5a5a5a5a5u;
inline float sentinel_float() { return std::bit_cast<float>(sentinel_f); }
inline double sentinel_double() { return std::bit_cast<double>(sentinel_d); }

#endif
