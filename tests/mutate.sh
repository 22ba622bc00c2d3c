#!/bin/sh
# SPDX-License-Identifier: BSD-3-Clause
# Seeds the faults of tests/mutations.txt, one at a time, into a copy of
# the sources, builds and runs the test suite without the digest tests,
# and prints which faults survived (a test that catches nothing is a
# defect; a surviving fault is either caught by a new test or shown to
# change no bits).
#   tests/mutate.sh [BUILD_DIR] [PATTERN]
# BUILD_DIR (default build/mutate) holds the copy; PATTERN limits the run to
# the faults whose description matches.
set -eu
src=$(cd "$(dirname "$0")/.." && pwd)
work=$(mkdir -p "${1:-$src/build/mutate}" && cd "${1:-$src/build/mutate}" && pwd)
pattern=${2:-}
copy=$work/src
rm -rf "$copy" && mkdir -p "$copy"
(cd "$src" && git ls-files -z | xargs -0 cp --parents -t "$copy")
cmake -S "$copy" -B "$work/build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=ON \
  -DCZCS_PYTHON=OFF -DCZCS_BUILD_EXAMPLES=OFF >/dev/null
jobs=$(nproc)
cmake --build "$work/build" -j "$jobs" >/dev/null
ctest --test-dir "$work/build" -j "$jobs" -E 'digest|Digest' >/dev/null ||
  { echo "the suite fails without any fault"; exit 1; }
exec /usr/bin/env python3 - "$copy" "$work/build" "$src/tests/mutations.txt" "$jobs" "$pattern" <<'PY'
import subprocess, sys
copy, build, listing, jobs, pattern = sys.argv[1:]
faults = []
for line in open(listing):
    if not line.strip() or line.startswith("#"):
        continue
    f, old, new, what = [p.strip(" ") for p in line.rstrip("\n").split(" @@ ")]
    faults.append((f, old.replace("\\n", "\n"), new.replace("\\n", "\n"), what))
survived = []
for f, old, new, what in faults:
    if pattern and pattern not in what:
        continue
    path = f"{copy}/{f}"
    text = open(path).read()
    if text.count(old) != 1:
        print(f"BAD LIST  {what}: the text occurs {text.count(old)} times in {f}")
        survived.append(what)
        continue
    open(path, "w").write(text.replace(old, new))
    try:
        b = subprocess.run(["cmake", "--build", build, "-j", jobs], capture_output=True)
        if b.returncode != 0:
            print(f"no build  {what}")
            continue
        t = subprocess.run(["ctest", "--test-dir", build, "-j", jobs, "-E", "digest|Digest",
                            "--timeout", "300"], capture_output=True, text=True)
        failed = [l.split(" - ")[1].split(" (")[0] for l in t.stdout.splitlines() if " - " in l and "(Failed" in l]
        if t.returncode == 0:
            print(f"SURVIVED  {what}")
            survived.append(what)
        else:
            print(f"caught    {what}  ({', '.join(failed[:4])}{' ...' if len(failed) > 4 else ''})")
    finally:
        open(path, "w").write(text)
subprocess.run(["cmake", "--build", build, "-j", jobs], capture_output=True)
print(f"\n{len(survived)} of {len(faults) if not pattern else 'the chosen'} faults survived")
for s in survived:
    print(f"  {s}")
PY
