/* SPDX-License-Identifier: BSD-3-Clause */
/* Symbol visibility of libczcs.  The library is built with hidden
 * visibility; only what is marked CZCS_API is exported. */
#ifndef CZCS_EXPORT_H
#define CZCS_EXPORT_H

#if defined(_WIN32) && defined(CZCS_SHARED)
#  if defined(CZCS_BUILDING_LIBRARY)
#    define CZCS_API __declspec(dllexport)
#  else
#    define CZCS_API __declspec(dllimport)
#  endif
#elif defined(__GNUC__) && defined(CZCS_BUILDING_LIBRARY)
#  define CZCS_API __attribute__((visibility("default")))
#else
#  define CZCS_API
#endif

#endif
