// SPDX-License-Identifier: BSD-3-Clause
// Compile-time guard for the library's floating-point contract.
//
// Every result of this library is defined bit for bit: single-precision
// steps round to single precision after each operation, double-precision
// steps to double, no multiply-add is fused and no step is reassociated.
// Any source file of the library includes this header first, so that a
// build that would compute other bits does not compile at all.
//
// What is refused:
//  1. -ffast-math and its parts that change results: reassociation,
//     reciprocal approximation, ignoring signed zeros, assuming finite
//     values (the routines must propagate not-a-number and infinity).
//  2. Excess precision: FLT_EVAL_METHOD must be 0, so that float
//     expressions are evaluated in float and double in double (x87
//     arithmetic, FLT_EVAL_METHOD 2, would round only once at the end).
//
// GCC announces each unsafe flag with a macro; Clang announces only
// -ffast-math and -ffinite-math-only.  Contraction of a*b+c into an FMA
// cannot be seen by the preprocessor at all;
// the build passes -ffp-contract=off and the pragma below asks for the
// same of compilers that honour it.
#ifndef CZCS_COMMON_EXACT_ARITHMETIC_HPP
#define CZCS_COMMON_EXACT_ARITHMETIC_HPP

#include <cfloat>

#if defined(__FAST_MATH__)
#error "libczcs must not be built with -ffast-math: its results are defined bit for bit"
#endif
#if defined(__ASSOCIATIVE_MATH__) || defined(__RECIPROCAL_MATH__) || defined(__NO_SIGNED_ZEROS__)
#error "libczcs must not be built with -fassociative-math, -freciprocal-math or -fno-signed-zeros"
#endif
#if defined(__FINITE_MATH_ONLY__) && __FINITE_MATH_ONLY__
#error \
    "libczcs must not be built with -ffinite-math-only: not-a-number results are part of its contract"
#endif
#if !defined(FLT_EVAL_METHOD) || FLT_EVAL_METHOD != 0
#error "libczcs needs FLT_EVAL_METHOD == 0 (no excess precision; use SSE2 arithmetic, not x87)"
#endif

#if defined(__clang__)
#pragma STDC FP_CONTRACT OFF
#endif

static_assert(sizeof(float) == 4 && FLT_MANT_DIG == 24, "float must be IEEE-754 binary32");
static_assert(sizeof(double) == 8 && DBL_MANT_DIG == 53, "double must be IEEE-754 binary64");

#endif
