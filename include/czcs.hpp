// SPDX-License-Identifier: BSD-3-Clause
/// @file czcs.hpp
/// @brief The C++ API of libczcs: calibration and viewing geometry.
/// The C boundary (czcs.h) is a thin layer over these.
#ifndef CZCS_HPP
#define CZCS_HPP

#include "czcs/calibration.hpp"
#include "czcs/geometry.hpp"
#include "czcs/scene.hpp"
#include "czcs/version.h"

CZCS_BEGIN_NAMESPACE
/// The library's version, "MAJOR.MINOR.PATCH" (CZCS_VERSION_STRING).
inline constexpr const char* version = CZCS_VERSION_STRING;
inline constexpr int version_major = CZCS_VERSION_MAJOR;  ///< CZCS_VERSION_MAJOR
inline constexpr int version_minor = CZCS_VERSION_MINOR;  ///< CZCS_VERSION_MINOR
inline constexpr int version_patch = CZCS_VERSION_PATCH;  ///< CZCS_VERSION_PATCH
CZCS_END_NAMESPACE

#endif
