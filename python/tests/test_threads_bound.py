# SPDX-License-Identifier: BSD-3-Clause
"""threads= at the system's limits, in child interpreters of their own.

A thread the system refuses to start is a RuntimeError with the system's
reason, the call writing nothing, and the interpreter goes on (the pool
once aborted it).  The refusal comes from RLIMIT_NPROC, which does not
bind root: the child, once its pool has a thread, becomes nobody (65534)
when it is root.  A call asking for more threads than the CPUs starts no
more than those.
"""
import errno
import json
import os
import subprocess
import sys

import pytest

CHILD = r"""
import json, os, resource, sys, threading
import numpy as np
import czcs

function, mode = sys.argv[1], sys.argv[2]
lines = 1000 if mode == "bound" else 6
rng = np.random.default_rng(5)
counts = rng.integers(0, 255, (lines, czcs.PIXELS_PER_LINE, 5), dtype=np.int16)
slp = np.tile(np.float32([0.03598, 0, 0, 0, 0.0148]), (lines, 1))
ofs = np.zeros((lines, 5), np.float32)
xlat = np.linspace(20, 30, lines * czcs.PIXELS_PER_LINE, dtype=np.float32).reshape(lines, -1)
tilt = np.where(np.arange(lines) % 2 == 1, 20.0, 0.0).astype(np.float32)
cal = czcs.Calibrator(9000)

def run(threads, out=None):
    # The float32 outputs of one call.
    if function == "calibrate_scene":
        rad, gains = cal.calibrate_scene(counts, slp, ofs, threads=threads,
                                         out=None if out is None else out[0])
        return (rad, gains.view(np.float32))
    return czcs.scan_angles(xlat, tilt, threads=threads, out=out)

def tasks():
    return len(os.listdir("/proc/self/task"))

if mode == "bound":
    before = tasks()
    run(1000)
    run(0)
    print(json.dumps({"before": before, "after": tasks()}))
    sys.exit(0)

cpus = len(os.sched_getaffinity(0))
if cpus < 2:
    print(json.dumps({"skip": "one CPU: no call starts a thread"}))
    sys.exit(0)
warm = 2 if cpus >= 3 else 1  # the pool then has warm - 1 threads
reference = run(1)
run(warm)
state = (cal.gain, cal.band1_slope.tobytes())
soft, hard = resource.getrlimit(resource.RLIMIT_NPROC)
resource.setrlimit(resource.RLIMIT_NPROC, (1, hard))
if os.geteuid() == 0:
    os.setgroups([])
    os.setgid(65534)
    os.setuid(65534)
try:
    t = threading.Thread(target=lambda: None)
    t.start()
    t.join()
    print(json.dumps({"skip": "RLIMIT_NPROC does not bind this process"}))
    sys.exit(0)
except RuntimeError:
    pass
out = tuple(np.full(r.shape, -1.0, np.float32) for r in reference)
kept = out[:1] if function == "calibrate_scene" else out
error = None
try:
    run(warm + 1, out)
except RuntimeError as e:
    error = str(e)
untouched = all((o == -1.0).all() for o in kept) and (cal.gain, cal.band1_slope.tobytes()) == state
again = run(warm)
same = all(np.array_equal(a.view(np.uint32), b.view(np.uint32)) for a, b in zip(reference, again))
print(json.dumps({"error": error, "untouched": bool(untouched), "same": same}))
"""


def child(function, mode):
    r = subprocess.run([sys.executable, "-c", CHILD, function, mode], capture_output=True,
                       text=True, env=os.environ, timeout=600)  # a guard against a deadlock
    # A negative code is a signal: SIGABRT from std::terminate.
    assert r.returncode == 0, f"child exited with {r.returncode}:\n{r.stderr}"
    return json.loads(r.stdout.splitlines()[-1])


FUNCTIONS = ["calibrate_scene", "scan_angles"]


@pytest.mark.parametrize("function", FUNCTIONS)
def test_refused_thread_is_runtime_error_with_reason_and_writes_nothing(function):
    got = child(function, "refused")
    if "skip" in got:
        pytest.skip(got["skip"])
    assert got["error"] is not None, "a call whose thread was refused returned"
    assert os.strerror(errno.EAGAIN) in got["error"]
    assert got["untouched"], "a refused call wrote its outputs or changed the calibrator"
    assert got["same"], "a call on the threads the pool kept differs from one thread"


@pytest.mark.parametrize("function", FUNCTIONS)
def test_no_more_threads_than_cpus(function):
    got = child(function, "bound")
    helpers = len(os.sched_getaffinity(0)) - 1  # the calling thread is one
    assert got["after"] <= got["before"] + helpers, got
