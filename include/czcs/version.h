/* SPDX-License-Identifier: BSD-3-Clause */
/**
 * @file czcs/version.h
 * @brief The version of libczcs, the one place it is set.
 *
 * The build reads the three numbers from this file (CMake's project
 * version, the pkg-config file, the Python package and the command-line
 * tool all take them from here), so a release changes only these lines.
 * Compatibility: the C ABI is stable within a major version (the shared
 * library's soname carries the major number); the C++ API is
 * source-compatible within a major version and lives in the inline
 * namespace czcs::v<major>.
 */
#ifndef CZCS_VERSION_H
#define CZCS_VERSION_H

/** Major version: changes when the C ABI or the C++ API breaks. */
#define CZCS_VERSION_MAJOR 1
/** Minor version: changes when something is added compatibly. */
#define CZCS_VERSION_MINOR 5
/** Patch version: changes for fixes that add nothing. */
#define CZCS_VERSION_PATCH 0

/** Version of the C++ interface's binary layout: the inline namespace
 *  czcs::v<this>.  It follows the major version, except that a change of a
 *  C++ class's size that leaves the C ABI as it is raises it alone: 1 up to
 *  1.3, 2 from 1.4 (ScanGeometry keeps more). */
#define CZCS_CXX_ABI_VERSION 2

/** @cond INTERNAL */
#define CZCS_VERSION_STR_(x) #x
#define CZCS_VERSION_XSTR_(x) CZCS_VERSION_STR_(x)
/** @endcond */

/** The version as a string, "MAJOR.MINOR.PATCH". */
#define CZCS_VERSION_STRING                                                  \
  CZCS_VERSION_XSTR_(CZCS_VERSION_MAJOR) "." CZCS_VERSION_XSTR_(CZCS_VERSION_MINOR) "." \
      CZCS_VERSION_XSTR_(CZCS_VERSION_PATCH)

#endif /* CZCS_VERSION_H */
