#!/bin/sh
# SPDX-License-Identifier: BSD-3-Clause
# Counts, output by output, the values that differ between two runs of
# czcs_variant_outputs (see bench/variant_outputs.cpp).
set -eu
a=$1 b=$2
for f in rpsi rths rth ylats senz sena; do
  size=8; case $f in senz|sena) size=4;; esac
  n=$(($(stat -c %s "$a/$f") / size))
  d=$(cmp -l "$a/$f" "$b/$f" | awk -v s=$size '{ print int(($1 - 1) / s) }' | uniq | wc -l)
  echo "$f: $d of $n differ ($(awk -v d=$d -v n=$n 'BEGIN { if (d) printf "1 in %.0f", n / d; else printf "none" }'))"
done
