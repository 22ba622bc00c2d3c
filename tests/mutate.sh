#!/bin/sh
# SPDX-License-Identifier: BSD-3-Clause
# Seeds the faults of tests/mutations.txt, one at a time, into copies of
# the sources and prints which faults survived (a test that catches nothing
# is a defect; a surviving fault is either caught by a new test or shown to
# change no bits).  See tests/mutate.py for how each fault is tried.
#   tests/mutate.sh [BUILD_DIR] [PATTERN]
# BUILD_DIR (default build/mutate) holds the copies and their builds;
# PATTERN (a Python regular expression) limits the run to the faults whose
# "file @@ description" it matches, e.g. '^python/' or 'pool'.
# CZCS_MUTATE_JOBS (default: the CPUs) bounds the parallel jobs.
set -eu
src=$(cd "$(dirname "$0")/.." && pwd)
work=$(mkdir -p "${1:-$src/build/mutate}" && cd "${1:-$src/build/mutate}" && pwd)
exec /usr/bin/python3 "$src/tests/mutate.py" "$src" "$work" "${2:-}"
