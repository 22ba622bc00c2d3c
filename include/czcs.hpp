// czcs.hpp -- the C++ API of libczcs: calibration and viewing geometry.
// The C boundary (czcs.h) is a thin layer over these.
#ifndef CZCS_HPP
#define CZCS_HPP

#include "czcs/calibration.hpp"
#include "czcs/geometry.hpp"
#include "czcs/scene.hpp"
#include "czcs/version.h"

namespace czcs {
/// The library's version, "MAJOR.MINOR.PATCH" (CZCS_VERSION_STRING).
inline constexpr const char* version = CZCS_VERSION_STRING;
/// The parts of the version (CZCS_VERSION_MAJOR, _MINOR, _PATCH).
inline constexpr int version_major = CZCS_VERSION_MAJOR;
inline constexpr int version_minor = CZCS_VERSION_MINOR;
inline constexpr int version_patch = CZCS_VERSION_PATCH;
}  // namespace czcs

#endif
