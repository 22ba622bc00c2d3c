# SPDX-License-Identifier: BSD-3-Clause
"""Archive throughput, side by side in one run.

    PYTHONPATH=build/default/python /usr/bin/python3 python/bench/archive_throughput.py \
        [--workers N] [--scenes S] [--lines L] [--dir DIR]

Writes S synthetic scenes (default 4 N, 970 lines each) and processes them
three ways, each from scratch into its own folder:
  cluster    python3 -m czcs.archive on a local cluster of N worker processes
  threads    one process, scene after scene, czcs.xarray.process(threads=N)
  processes  N independent processes (czcs.archive --workers 0), each its share
and prints scenes per second and the ratios, with the compute time of one
scene and the bytes read and written per scene.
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

import xarray as xr

import czcs.archive as archive
import czcs.synthetic as syn
import czcs.xarray as cx


def timed(f):
    t = time.perf_counter()
    f()
    return time.perf_counter() - t


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--workers", type=int, default=4)
    p.add_argument("--scenes", type=int)
    p.add_argument("--lines", type=int, default=970)
    p.add_argument("--dir")
    a = p.parse_args()
    n = a.workers
    scenes = a.scenes or 4 * n
    root = a.dir or tempfile.mkdtemp(prefix="czcs-archive-bench-")
    src = os.path.join(root, "in")
    if os.path.isdir(src):
        shutil.rmtree(src)
    with contextlib.redirect_stdout(io.StringIO()):
        syn.main([src, "--scenes", str(scenes), "--lines", str(a.lines)])
    inputs = sorted(os.path.join(src, f) for f in os.listdir(src))
    env = dict(os.environ)

    def fresh(name):
        d = os.path.join(root, name)
        shutil.rmtree(d, ignore_errors=True)
        os.makedirs(d)
        return d

    def cluster():
        out = fresh("cluster")
        subprocess.run([sys.executable, "-m", "czcs.archive", *inputs, "--output", out,
                        "--workers", str(n)], check=True, env=env, stdout=subprocess.DEVNULL)

    def threads():
        out = fresh("threads")
        for i in inputs:
            with xr.open_dataset(i) as ds:
                ds = ds.load()
            r = cx.process(ds, threads=n)
            archive.write_whole(archive.output_path(i, out), r.to_netcdf)

    def processes():
        out = fresh("processes")
        procs = [subprocess.Popen([sys.executable, "-m", "czcs.archive", *inputs[k::n],
                                   "--output", out, "--workers", "0"], env=env,
                                  stdout=subprocess.DEVNULL) for k in range(n)]
        assert all(q.wait() == 0 for q in procs)

    # One scene's compute alone, and its bytes.
    with xr.open_dataset(inputs[0]) as ds:
        ds = ds.load()
    compute = min(timed(lambda: cx.process(ds)) for _ in range(3))
    times = {name: timed(f) for name, f in (("cluster", cluster), ("threads", threads),
                                             ("processes", processes))}
    out0 = archive.output_path(inputs[0], os.path.join(root, "cluster"))
    rate = {k: scenes / t for k, t in times.items()}
    print(f"{scenes} scenes of {a.lines} lines, N = {n}; cpu count {os.cpu_count()}")
    print(f"compute of one scene in one thread: {compute:.3f} s; "
          f"bytes per scene: {os.path.getsize(inputs[0]) / 1e6:.1f} MB in, "
          f"{os.path.getsize(out0) / 1e6:.1f} MB out")
    for k in ("cluster", "threads", "processes"):
        print(f"{k:10s} {times[k]:7.2f} s  {rate[k]:6.2f} scenes/s")
    print(f"cluster / threads   = {rate['cluster'] / rate['threads']:.2f}")
    print(f"cluster / processes = {rate['cluster'] / rate['processes']:.2f}")
    if not a.dir:
        shutil.rmtree(root)


if __name__ == "__main__":
    main()
