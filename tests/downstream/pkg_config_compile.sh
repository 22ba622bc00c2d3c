#!/bin/sh
# SPDX-License-Identifier: BSD-3-Clause
# Compiles and runs the C11 caller against an installed tree with
# nothing but pkg-config's flags.
set -eu
stage=$1 src=$2 out=$3
export PKG_CONFIG_PATH="$(dirname "$(find "$stage" -name czcs.pc | head -n 1)")"
flags=$(pkg-config --cflags --libs czcs)
echo "pkg-config --cflags --libs czcs: $flags"
${CC:-cc} -std=c11 -Wall -Wextra -pedantic -Werror ${EXTRA_CFLAGS:-} "$src" $flags -lm -o "$out"
LD_LIBRARY_PATH="$(pkg-config --variable=libdir czcs)" "$out"
