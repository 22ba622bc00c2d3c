// SPDX-License-Identifier: BSD-3-Clause
/// @file czcs/config.hpp
/// @brief What every C++ header of libczcs needs: the language check, the
/// symbol visibility and the versioned namespace.
///
/// The C++ API is source-compatible within a major version.  Its names live
/// in the inline namespace czcs::v<CZCS_CXX_ABI_VERSION> (czcs::v2 from 1.4;
/// czcs::v1 before), so a program built against one layout of the C++
/// classes that meets a library of another fails at link time instead of
/// misbehaving; the code names them czcs::.
#ifndef CZCS_CONFIG_HPP
#define CZCS_CONFIG_HPP

#if !defined(__cplusplus) || (__cplusplus < 202002L && (!defined(_MSVC_LANG) || _MSVC_LANG < 202002L))
#error "libczcs's C++ API needs C++20 (compile with -std=c++20); C and older C++ code can include czcs.h, the C interface"
#endif

#include "czcs/export.h"
#include "czcs/version.h"

/// @cond INTERNAL
#define CZCS_ABI_NAMESPACE_(major) v##major
#define CZCS_ABI_NAMESPACE(major) CZCS_ABI_NAMESPACE_(major)
/// @endcond

/// Opens namespace czcs and its inline namespace of the C++ ABI version.
#define CZCS_BEGIN_NAMESPACE \
  namespace czcs {           \
  inline namespace CZCS_ABI_NAMESPACE(CZCS_CXX_ABI_VERSION) {
/// Closes what CZCS_BEGIN_NAMESPACE opened.
#define CZCS_END_NAMESPACE \
  }                        \
  }

#endif
