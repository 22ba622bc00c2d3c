# SPDX-License-Identifier: BSD-3-Clause
"""Process many scene files into one output file each, on a Dask cluster.

    python3 -m czcs.archive INPUT... --output DIR [--scheduler ADDRESS | --workers N]
                            [--quicklook]

Each INPUT is a NetCDF file in the scene layout (see czcs.xarray); its
result goes to DIR/<name>_l1b.nc (scene.nc gives DIR/scene_l1b.nc), with a
quicklook DIR/<name>_l1b.png beside it when --quicklook is given.

* Nothing is lost: every file is written under a temporary name in DIR and
  renamed when complete, so a run that is killed leaves only whole outputs
  (and hidden .partial files, which the next run removes), and a second run
  skips the scenes whose outputs are there.
* One bad scene (unreadable file, wrong layout) is reported with its name
  and reason and does not stop the others; the exit status is 1 when any
  scene failed, 0 otherwise.
* --workers N starts a local cluster of N worker processes (default: one
  per core) on the loopback interface; --scheduler ADDRESS joins a running
  cluster (its workers must see the same files and have czcs importable);
  --workers 0 processes the scenes one after another in this process.

On a terminal Dask's progress bar shows the scenes; a one-line summary
closes the run: scenes done, skipped, failed, and the time taken.
"""

import argparse
import glob
import os
import sys
import time

__all__ = ["output_path", "process_file", "main"]

SUFFIX = "_l1b"


def output_path(path, outdir):
    """DIR/<name>_l1b.nc for the input path."""
    stem = os.path.basename(path)
    if stem.endswith(".nc"):
        stem = stem[:-3]
    return os.path.join(outdir, stem + SUFFIX + ".nc")


def quicklook_path(out):
    return out[:-3] + ".png"


def _partial(path):
    d, n = os.path.split(path)
    return os.path.join(d, f".{n}.partial-{os.getpid()}")


def write_whole(path, write):
    """write(tmp) to a temporary name beside path, then rename it to path."""
    tmp = _partial(path)
    try:
        write(tmp)
        os.replace(tmp, path)
    finally:
        if os.path.exists(tmp):
            os.remove(tmp)


def process_file(path, out, quicklook=False):
    """One scene, file to file: (status, reason, seconds).  Runs on a worker;
    never raises for a bad scene."""
    import xarray as xr

    import czcs.xarray

    t0 = time.perf_counter()
    try:
        with xr.open_dataset(path) as ds:
            ds = ds.load()
        result = czcs.xarray.process(ds)
        result.attrs["input"] = os.path.basename(path)
        write_whole(out, result.to_netcdf)
        if quicklook:
            from czcs.quicklook import plot_scene
            name = os.path.basename(path)
            write_whole(quicklook_path(out), lambda tmp: plot_scene(result, tmp, name=name))
        return "done", "", time.perf_counter() - t0
    except Exception as e:  # one bad scene must not stop the others
        reason = str(e).splitlines()[0] if str(e) else ""
        return "failed", f"{type(e).__name__}: {reason}", time.perf_counter() - t0


def _plan(inputs, outdir, quicklook):
    """(todo, skipped, failed): todo a list of (input, output)."""
    todo, skipped, failed, taken = [], [], [], {}
    for p in inputs:
        out = output_path(p, outdir)
        if out in taken:
            failed.append((p, f"its output {out} is also that of {taken[out]}"))
            continue
        taken[out] = p
        if os.path.exists(out) and (not quicklook or os.path.exists(quicklook_path(out))):
            skipped.append(p)
        else:
            todo.append((p, out))
    return todo, skipped, failed


def _remove_partials(outdir):
    for f in glob.glob(os.path.join(glob.escape(outdir), f".*{SUFFIX}.*.partial-*")):
        try:
            os.remove(f)
        except OSError:
            pass


def _run_distributed(todo, args):
    from distributed import Client, LocalCluster, progress

    if args.scheduler:
        client, cluster = Client(args.scheduler), None
    else:
        n = args.workers if args.workers is not None else (os.cpu_count() or 1)
        cluster = LocalCluster(n_workers=n, threads_per_worker=1, processes=True,
                               host="127.0.0.1", dashboard_address=None)
        client = Client(cluster)
    try:
        futures = client.map(process_file, [i for i, _ in todo], [o for _, o in todo],
                             quicklook=args.quicklook, pure=False,
                             key=[f"czcs-scene-{os.path.basename(i)}-{k}"
                                  for k, (i, _) in enumerate(todo)])
        if sys.stdout.isatty():
            progress(futures)
            print()
        return client.gather(futures)
    finally:
        client.close()
        if cluster is not None:
            cluster.close()


def main(argv=None):
    p = argparse.ArgumentParser(prog="python3 -m czcs.archive", description=__doc__.split("\n")[0])
    p.add_argument("inputs", nargs="+", metavar="INPUT", help="scene files (NetCDF)")
    p.add_argument("--output", required=True, metavar="DIR", help="folder of the outputs")
    g = p.add_mutually_exclusive_group()
    g.add_argument("--scheduler", metavar="ADDRESS", help="join the Dask cluster at ADDRESS")
    g.add_argument("--workers", type=int, metavar="N",
                   help="local cluster of N worker processes (default: one per core); "
                        "0: no cluster, one scene after another in this process")
    p.add_argument("--quicklook", action="store_true", help="write a PNG beside each output")
    args = p.parse_args(argv)
    if args.workers is not None and args.workers < 0:
        p.error("--workers must be 0 or more")

    t0 = time.perf_counter()
    os.makedirs(args.output, exist_ok=True)
    _remove_partials(args.output)
    todo, skipped, failed = _plan(args.inputs, args.output, args.quicklook)
    if not todo:
        results = []
    elif args.workers == 0:
        results = [process_file(i, o, args.quicklook) for i, o in todo]
    else:
        results = _run_distributed(todo, args)
    done = 0
    for (i, _), (status, reason, _) in zip(todo, results):
        if status == "done":
            done += 1
        else:
            failed.append((i, reason))
    for i, reason in failed:
        print(f"failed: {i}: {reason}", file=sys.stderr)
    print(f"{len(args.inputs)} scenes: {done} done, {len(skipped)} skipped, {len(failed)} failed "
          f"in {time.perf_counter() - t0:.1f} s")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
