// SPDX-License-Identifier: BSD-3-Clause
// The ScanGeometry of the calling thread (internal): satang_'s table of
// the last line's lines of sight, which the scene functions share on the
// threads that run them.  Reuse gives the bits of recomputing, so sharing
// it changes no result.
#ifndef CZCS_GEOMETRY_THREAD_GEOMETRY_HPP
#define CZCS_GEOMETRY_THREAD_GEOMETRY_HPP

#include "czcs/geometry.hpp"

namespace czcs::detail {

ScanGeometry& thread_geometry() noexcept;

}  // namespace czcs::detail

#endif
