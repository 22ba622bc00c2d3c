// SPDX-License-Identifier: BSD-3-Clause
// Digests of all output bits over a fixed, large, deterministic set of
// inputs: one for calibration, one for the viewing geometry.
#ifndef CZCS_TESTS_DIGEST_HPP
#define CZCS_TESTS_DIGEST_HPP

#include <cstdint>
#include <string>

namespace czcs_digest {

// FNV-1a over the bytes of every output value.
std::uint64_t calibration_digest();
std::uint64_t geometry_digest();

// The C library version and the CPU variant class that glibc's libm
// dispatches on: "fma-avx2" when both are active, else "baseline".
std::string libc_version();
std::string cpu_class();

}  // namespace czcs_digest

#endif
