#!/bin/sh
# SPDX-License-Identifier: BSD-3-Clause
# Instructions per scan line of satang_, and of the floor, from callgrind:
# the difference between runs of 12 and 2 lines, divided by 10.
#   bench/callgrind_per_line.sh build/bench/bench/czcs_line_counts
set -eu
exe=$1
count() {
  valgrind --tool=callgrind --callgrind-out-file=/dev/null "$exe" "$@" 2>&1 |
    sed -n 's/.*Collected : \([0-9]*\).*/\1/p'
}
printf '%-10s %5s %4s %14s\n' mode tilt att instr/line
for tilt in 20 0 -20; do
  for att in 0 1; do
    for mode in floor recompute turn reuse; do
      a=$(count $mode $tilt $att 2)
      b=$(count $mode $tilt $att 12)
      printf '%-10s %5s %4s %14d\n' $mode $tilt $att $(( (b - a) / 10 ))
    done
  done
done
