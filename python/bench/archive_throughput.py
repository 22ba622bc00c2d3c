# SPDX-License-Identifier: BSD-3-Clause
"""Archive throughput: a local cluster against independent processes, side by side.

    PYTHONPATH=build/default/python /usr/bin/python3 python/bench/archive_throughput.py \
        [--workers N ...] [--scenes S ...] [--lines L] [--repeat R] [--dir DIR] \
        [--steady-attitude]

For each number of scenes S (default 16 and 64, 970 lines each) and each N
(default 4), the same synthetic scenes are processed two ways, each from
scratch into its own folder and timed from the start of the command to its
end (start-up included):
  cluster    python3 -m czcs.archive --workers N: one command, a local cluster
  processes  N independent commands czcs.archive --workers 0, each its share
             into a folder of its own
The best of R runs of each is taken (default 3, the two ways in turn), and
scenes per second and cluster / processes are printed, with the bytes read
and written per scene.  The scenes have the attitude of real passes,
changing from line to line (czcs.synthetic's default); --steady-attitude:
one attitude a scene.
"""

import argparse
import contextlib
import io
import os
import shutil
import subprocess
import sys
import tempfile
import time

import czcs.archive as archive
import czcs.synthetic as syn


def command(inputs, out, workers):
    return [sys.executable, "-m", "czcs.archive", *inputs, "--output", out,
            "--workers", str(workers)]


def timed(run):
    t = time.perf_counter()
    run()
    return time.perf_counter() - t


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--workers", type=int, nargs="+", default=[4])
    p.add_argument("--scenes", type=int, nargs="+", default=[16, 64])
    p.add_argument("--lines", type=int, default=970)
    p.add_argument("--repeat", type=int, default=3)
    p.add_argument("--dir")
    p.add_argument("--steady-attitude", action="store_true")
    a = p.parse_args()
    root = a.dir or tempfile.mkdtemp(prefix="czcs-archive-bench-")
    src = os.path.join(root, "in")
    shutil.rmtree(src, ignore_errors=True)
    with contextlib.redirect_stdout(io.StringIO()):
        syn.main([src, "--scenes", str(max(a.scenes)), "--lines", str(a.lines),
                  *(["--steady-attitude"] if a.steady_attitude else [])])
    everything = sorted(os.path.join(src, f) for f in os.listdir(src))

    def fresh(name):
        d = os.path.join(root, name)
        shutil.rmtree(d, ignore_errors=True)
        return d

    def cluster(inputs, n):
        subprocess.run(command(inputs, fresh("cluster"), n), check=True,
                       stdout=subprocess.DEVNULL)

    def processes(inputs, n):
        out = fresh("processes")      # each its own folder: one run per folder
        procs = [subprocess.Popen(command(inputs[k::n], os.path.join(out, str(k)), 0),
                                  stdout=subprocess.DEVNULL)
                 for k in range(n)]
        assert all(q.wait() == 0 for q in procs)

    rows = []
    for n in a.workers:
        for s in a.scenes:
            inputs = everything[:s]
            best = {"cluster": float("inf"), "processes": float("inf")}
            for _ in range(a.repeat):
                for name, run in (("cluster", cluster), ("processes", processes)):
                    best[name] = min(best[name], timed(lambda: run(inputs, n)))
            rows.append((n, s, s / best["cluster"], s / best["processes"]))
    out0 = archive.output_path(everything[0], os.path.join(root, "cluster"))
    print(f"scenes of {a.lines} lines, {'steady' if a.steady_attitude else 'wandering'} "
          f"attitude; cpu count {os.cpu_count()}; best of {a.repeat}; "
          f"bytes per scene: {os.path.getsize(everything[0]) / 1e6:.1f} MB in, "
          f"{os.path.getsize(out0) / 1e6:.1f} MB out")
    print("| N | scenes | cluster of N workers | N independent processes | cluster / processes |")
    print("|---|---|---|---|---|")
    for n, s, c, q in rows:
        print(f"| {n} | {s} | {c:.1f} scenes/s | {q:.1f} scenes/s | {c / q:.2f} |")
    if not a.dir:
        shutil.rmtree(root)


if __name__ == "__main__":
    main()
