# SPDX-License-Identifier: BSD-3-Clause
"""The scene on N threads against N independent processes, through Python.

    PYTHONPATH=build/default/python /usr/bin/python3 python/bench/scene_scaling.py \
        [--threads N ...] [--repeat R] [--kinds K ...] [--work W ...] [--outputs O ...]

For each kind of 970-line synthetic scene (wandering: tilt +20 and the
attitude of czcs.synthetic, changing every line; steady: tilt +20, one
attitude; untilted: tilt 0, the wandering attitude), each piece of work
  functions  Calibrator.calibrate_scene and czcs.scan_angles (the scene
             functions, as czcs.xarray.process calls them)
  angles     czcs.scan_angles alone
  process    czcs.xarray.process (the functions and the product's Dataset)
and each N (default 2, 4, 8 and the CPUs this process may run on), it times
  one        the work on all lines, threads=1
  threads    the work on all lines, threads=N
  procs      N processes (forked), each the work on its share of the lines
             with threads=1, warmed up by one run of it, released together
             and timed until the last one is done
and prints the speed-ups one/threads and one/procs and their ratio
procs/threads (goal: at least 0.9).  outputs "fresh": every call makes
its output arrays (as a caller does who passes no out=; big ones on the
memory of earlier outputs that have gone, see czcs._buffers); "unkept":
the same with every output on new memory (numpy.empty, as before
czcs._buffers: the radiances of a 970-line scene are mapped afresh and
fault their pages in on every call); "kept": the caller's out= arrays,
the same on every call.
Medians of R runs (default 7), one, threads and procs in turn (and the
kinds of outputs in turn), with the minor page faults per run of threads
and procs beside them (all the processes' together) and the system time
of a threads run (the kernel's, all threads together: faults mostly).
"""

import argparse
import os
import resource
import statistics
import sys
import time

import numpy as np

import czcs
import czcs.synthetic as syn
import czcs.xarray as cx
from czcs import _buffers

LINES = 970
MIN_BYTES = _buffers.MIN_BYTES
KINDS = {
    "wandering": dict(tilt=20.0, attitude="wandering"),
    "steady": dict(tilt=20.0, attitude="steady"),
    "untilted": dict(tilt=0.0, attitude="wandering"),
}


class Scene:
    """The arrays of a scene, and the kept outputs of its lines."""

    def __init__(self, ds):
        self.ds = ds
        self.orbit = int(ds.attrs["orbit"])
        self.counts = np.ascontiguousarray(ds["counts"].values)
        self.slp = np.ascontiguousarray(ds["slope"].values)
        self.ofs = np.ascontiguousarray(ds["intercept"].values)
        self.lat = np.ascontiguousarray(ds["latitude"].values)
        self.per_line = [np.ascontiguousarray(ds[k].values) for k in ("tilt", "roll", "pitch", "yaw")]
        self.rad = np.ones(self.counts.shape, np.float32)
        self.senz = np.ones(self.lat.shape, np.float32)
        self.sena = np.ones(self.lat.shape, np.float32)

    def share(self, first, last):
        """A scene of lines first to last, its own copy."""
        return Scene(self.ds.isel(scan_line=slice(first, last)).copy(deep=True))


def run(s, work, threads, outputs):
    _buffers.MIN_BYTES = 1 << 62 if outputs == "unkept" else MIN_BYTES
    kept = outputs == "kept"
    if work == "process":
        cx.process(s.ds, threads=threads)
        return
    if work == "functions":
        czcs.Calibrator(s.orbit).calibrate_scene(s.counts, s.slp, s.ofs, threads=threads,
                                                 out=s.rad if kept else None)
    czcs.scan_angles(s.lat, *s.per_line, threads=threads,
                     out=(s.senz, s.sena) if kept else None)


def minflt():
    return resource.getrusage(resource.RUSAGE_SELF).ru_minflt


def timed(f):
    """(seconds, (minor page faults, system seconds) of this process) of f()."""
    r0, t0 = resource.getrusage(resource.RUSAGE_SELF), time.perf_counter()
    f()
    t = time.perf_counter() - t0
    r1 = resource.getrusage(resource.RUSAGE_SELF)
    return t, (r1.ru_minflt - r0.ru_minflt, r1.ru_stime - r0.ru_stime)


def processes(s, work, n, outputs):
    """(seconds, (page faults of all N, 0)) of N forked processes doing their shares."""
    ready, go, done = os.pipe(), os.pipe(), os.pipe()
    kids = []
    for k in range(n):
        pid = os.fork()
        if pid == 0:
            code = 1
            try:
                own = s.share(LINES * k // n, LINES * (k + 1) // n)
                run(own, work, 1, outputs)
                os.write(ready[1], b"r")
                os.read(go[0], 1)
                f0 = minflt()
                run(own, work, 1, outputs)
                os.write(done[1], (minflt() - f0).to_bytes(8, "little"))
                code = 0
            finally:
                os._exit(code)
        kids.append(pid)
    for _ in range(n):
        assert os.read(ready[0], 1) == b"r"
    t0 = time.perf_counter()
    os.write(go[1], b"g" * n)
    faults = sum(int.from_bytes(os.read(done[0], 8), "little") for _ in range(n))
    t = time.perf_counter() - t0
    for pid in kids:
        _, status = os.waitpid(pid, 0)
        assert status == 0, status
    for fd in (*ready, *go, *done):
        os.close(fd)
    return t, (faults, 0.0)


def main():
    cpus = len(os.sched_getaffinity(0))
    p = argparse.ArgumentParser()
    p.add_argument("--threads", type=int, nargs="+",
                   default=[n for n in (2, 4, 8) if n < cpus] + [cpus])
    p.add_argument("--repeat", type=int, default=7)
    p.add_argument("--kinds", nargs="+", default=list(KINDS), choices=list(KINDS))
    p.add_argument("--work", nargs="+", default=["functions"],
                   choices=["functions", "angles", "process"])
    p.add_argument("--outputs", nargs="+", default=["fresh"], choices=["fresh", "unkept", "kept"])
    a = p.parse_args()
    print(f"scenes of {LINES} lines; {cpus} CPUs; medians of {a.repeat} runs; "
          f"czcs {czcs.__version__}")
    print("| scene | work | outputs | N | one ms | threads ms | procs ms | threads x | procs x "
          "| ratio | faults threads / procs | threads' system ms |")
    print("|---|---|---|---|---|---|---|---|---|---|---|---|")
    summary = {}
    for kind in a.kinds:
        s = Scene(syn.scene(LINES, **KINDS[kind]))
        for work in a.work:
            for outputs in a.outputs:
                run(s, work, max(a.threads), outputs)       # the pool started, outputs touched
            for n in a.threads:
                got = {o: ([], [], []) for o in a.outputs}
                for _ in range(a.repeat):
                    for outputs in a.outputs:               # in turn, run after run
                        one, thr, proc = got[outputs]
                        one.append(timed(lambda: run(s, work, 1, outputs)))
                        thr.append(timed(lambda: run(s, work, n, outputs)))
                        proc.append(processes(s, work, n, outputs))
                for outputs, (one, thr, proc) in got.items():
                    o, t, q = (statistics.median(x for x, _ in v) for v in (one, thr, proc))
                    ft, fp = (statistics.median(f for _, (f, _) in v) for v in (thr, proc))
                    st = statistics.median(s for _, (_, s) in thr)
                    summary.setdefault((kind, work, outputs), {})[n] = (o / t, o / q, q / t)
                    print(f"| {kind} | {work} | {outputs} | {n} | {o * 1e3:.1f} | {t * 1e3:.1f} "
                          f"| {q * 1e3:.1f} | {o / t:.2f} | {o / q:.2f} | {q / t:.2f} "
                          f"| {ft:.0f} / {fp:.0f} | {st * 1e3:.1f} |", flush=True)
    print()
    print("| scene | work | outputs | " + " | ".join(f"N = {n}" for n in a.threads) + " |")
    print("|---|---|---|" + "---|" * len(a.threads))
    for (kind, work, outputs), by_n in summary.items():
        cells = " | ".join(f"{r:.2f} ({t:.2f} / {q:.2f})" for t, q, r in by_n.values())
        print(f"| {kind} | {work} | {outputs} | {cells} |")
    print("cells: ratio procs/threads (goal at least 0.9), and in brackets the speed-ups "
          "on threads / of processes")
    return 0


if __name__ == "__main__":
    sys.exit(main())
