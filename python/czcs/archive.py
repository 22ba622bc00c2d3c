# SPDX-License-Identifier: BSD-3-Clause
"""Process many scene files into one output file each, on a Dask cluster.

    python3 -m czcs.archive INPUT... --output DIR [--relative-to ROOT]
                            [--scheduler ADDRESS | --workers N] [--memory-limit SIZE]
                            [--threads-per-worker T] [--quicklook] [--compress LEVEL]
                            [--dashboard [--dashboard-port PORT]] [--verbose]

Each INPUT is a NetCDF file in the scene layout (see czcs.xarray); its
result goes to DIR/<name>_l1b.nc (scene.nc gives DIR/scene_l1b.nc), or with
--relative-to ROOT to DIR/<path below ROOT>/<name>_l1b.nc, with a quicklook
<name>_l1b.png beside it when --quicklook is given.

What a run promises, whatever happens to it:

* Every scene ends done, skipped or failed with a one-line reason, and the
  run ends with a summary; exit status 0 when none failed, 1 otherwise.  A
  scene whose worker dies (out of memory, a crash) fails as "its worker died
  N times"; the other scenes go on.
* Outputs are written whole (a hidden temporary, flushed, renamed, the
  folder flushed), so DIR only ever shows whole files.  An output records
  its input's path, size and modification time: a rerun skips exactly the
  scenes whose output was made from this very input, and reports a scene
  whose output is that of another input (two folders both holding
  scene_000.nc) as failed, with both paths.
* One run per output folder: a lock file DIR/.czcs-archive.lock is held for
  the run; a second run on DIR refuses at once (exit status 2), naming the
  folder and the other run's pid.  With the lock held, the temporary files
  of runs that died are removed from DIR and its subfolders.
* A folder that cannot be written, a --scheduler that cannot be reached
  (within CONNECT_TIMEOUT seconds) end the run before any scene is read,
  with one line and exit status 2.
* SIGINT (Ctrl-C) or SIGTERM stops the run: the scenes in flight are given
  up, their temporaries removed, and the summary counts the scenes done,
  skipped, failed and not started; exit status 130 or 143.
* The local cluster listens on 127.0.0.1 only; its dashboard is off unless
  --dashboard.  Dask's logging is off unless --verbose.

Only the main process coordinates: Ctrl-C at a terminal reaches every
process of the group, but the local workers ignore SIGINT (they are forks of
one server process started with SIGINT ignored), so this process alone stops
the run, and stops it whole.
"""

import argparse
import fcntl
import fnmatch
import os
import signal
import sys
import threading
import time

from .durable import PARTIAL_GLOB, partial_name, write_whole
from .scene_job import made_from, process_file, quicklook_path

__all__ = ["output_path", "process_file", "write_whole", "main"]

SUFFIX = "_l1b"
LOCK_NAME = ".czcs-archive.lock"
CONNECT_TIMEOUT = 5          # seconds to reach a --scheduler
START_METHOD = "forkserver"  # how the local cluster's worker processes start
EXIT_REFUSED = 2             # the run did not start


class Refused(Exception):
    """The run cannot start; the message says why, in one line."""


class Stopped(KeyboardInterrupt):
    """SIGINT or SIGTERM arrived: the run stops."""

    def __init__(self, signum):
        super().__init__(signal.Signals(signum).name)
        self.signum = signum


def output_path(path, outdir, relative_to=None):
    """DIR/<name>_l1b.nc for the input path; DIR/<dir below ROOT>/<name>_l1b.nc
    with relative_to=ROOT (ValueError when the input is not below ROOT)."""
    stem = os.path.basename(path)
    if stem.endswith(".nc"):
        stem = stem[:-3]
    sub = ""
    if relative_to is not None:
        rel = os.path.relpath(os.path.abspath(path), os.path.abspath(relative_to))
        if rel == os.pardir or rel.startswith(os.pardir + os.sep):
            raise ValueError(f"not below --relative-to {relative_to}")
        sub = os.path.dirname(rel)
    return os.path.join(outdir, sub, stem + SUFFIX + ".nc")


# --- the output folder: lock, check, cleanup ---------------------------------

def _lock(outdir):
    """Takes the folder's lock (held until the descriptor closes) and writes
    this process's pid into it.  Refused when another run holds it or the
    folder cannot be written."""
    path = os.path.join(outdir, LOCK_NAME)
    while True:
        try:
            fd = os.open(path, os.O_RDWR | os.O_CREAT | os.O_CLOEXEC, 0o644)
        except OSError as e:
            raise Refused(f"cannot write to {outdir}: {e.strerror}") from None
        try:
            fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
        except BlockingIOError:
            pid = os.pread(fd, 32, 0).decode("ascii", "replace").strip() or "unknown"
            os.close(fd)
            raise Refused(f"{outdir} is in use by another run (pid {pid}); not started") from None
        try:
            same = os.stat(path).st_ino == os.fstat(fd).st_ino
        except FileNotFoundError:
            same = False
        if same:                 # not a lock file its last holder removed meanwhile
            break
        os.close(fd)
    try:
        os.ftruncate(fd, 0)
        os.pwrite(fd, f"{os.getpid()}\n".encode(), 0)
        # The lock file is in the folder's entries; the outputs need room
        # for new entries too: a folder whose entries are frozen refuses here.
        probe = partial_name(os.path.join(outdir, "write-check"))
        os.close(os.open(probe, os.O_WRONLY | os.O_CREAT | os.O_EXCL | os.O_CLOEXEC, 0o644))
        os.remove(probe)
    except OSError as e:
        _unlock(fd, outdir)
        raise Refused(f"cannot write to {outdir}: {e.strerror}") from None
    return fd


def _unlock(fd, outdir):
    """Removes the lock file while it is still held, then lets it go."""
    try:
        os.remove(os.path.join(outdir, LOCK_NAME))
    except OSError:
        pass
    os.close(fd)


def _remove_partials(outdir):
    """Every temporary file in outdir and below it.  Called with the lock
    held, so each one is left by a run that is gone."""
    for folder, _, files in os.walk(outdir):
        for f in fnmatch.filter(files, PARTIAL_GLOB):
            try:
                os.remove(os.path.join(folder, f))
            except OSError:
                pass


# --- the plan ------------------------------------------------------------------

def _complete(made, out, quicklook):
    """Whether an output that made_from judged `made` needs no more work."""
    return made is True and (not quicklook or os.path.exists(quicklook_path(out)))


def _plan(inputs, outdir, quicklook, relative_to=None):
    """(todo, skipped, failed): todo a list of (input, output), failed of
    (input, reason)."""
    todo, skipped, failed, taken = [], [], [], {}
    for p in inputs:
        try:
            out = output_path(p, outdir, relative_to)
        except ValueError as e:
            failed.append((p, str(e)))
            continue
        if out in taken:
            failed.append((p, f"its output {out} is also that of {taken[out]}"))
            continue
        taken[out] = p
        made = made_from(out, p)
        if isinstance(made, str):
            failed.append((p, f"its output {out} was {made}"))
        elif _complete(made, out, quicklook):
            skipped.append(p)
        else:
            try:
                os.makedirs(os.path.dirname(out), exist_ok=True)
            except OSError as e:
                failed.append((p, f"cannot make {os.path.dirname(out)}: {e.strerror}"))
                continue
            todo.append((p, out))
    return todo, skipped, failed


# --- signals ---------------------------------------------------------------------

class _Signals:
    """SIGINT and SIGTERM become Stopped in the main thread, once; further
    signals during the stop are ignored."""

    def __init__(self):
        self.armed = True
        self._old = {s: signal.getsignal(s) for s in (signal.SIGINT, signal.SIGTERM)}
        for s in self._old:
            signal.signal(s, self._handler)

    def _handler(self, signum, frame):
        if self.armed:
            self.armed = False
            raise Stopped(signum)

    def disarm(self):
        self.armed = False

    def close(self):
        for s, h in self._old.items():
            signal.signal(s, h)


# --- the cluster -------------------------------------------------------------------

def _quiet(verbose):
    """Dask's logging off here and in the workers it starts, unless verbose:
    what matters of it reaches the run as a scene's failure (a worker that
    dies, a scheduler that cannot be reached); the rest, down to the errors
    of a worker that outlives the scheduler by a heartbeat at the end of a
    run, is noise.  Verbose shows HDF5's error dumps too, in this process
    and in the workers it starts."""
    if verbose:
        os.environ["CZCS_HDF5_DIAGNOSTICS"] = "1"
        return
    import logging
    os.environ.setdefault("DASK_LOGGING__DISTRIBUTED", "critical")
    for name in ("distributed", "asyncio", "tornado"):
        logging.getLogger(name).setLevel(logging.CRITICAL)


# What each worker has imported before it starts: the workers are forks of
# one server process that imported these once.
WORKER_PRELOAD = ["distributed", "numpy", "xarray", "netCDF4", "czcs.xarray", "czcs.scene_job"]

# The server process, kept: multiprocessing waits for it itself, by pid.
_server = None


def _spawn_ignoring_sigint(path, args, passfds):
    """multiprocessing.util.spawnv_passfds with SIGINT ignored in the child
    alone, set between its fork and its exec, which keeps it."""
    global _server
    import subprocess

    _server = subprocess.Popen(args, executable=path, pass_fds=passfds, restore_signals=False,
                               preexec_fn=lambda: signal.signal(signal.SIGINT, signal.SIG_IGN))
    return _server.pid


def _start_forkserver():
    """Starts the server process the local workers are forked from, with
    SIGINT ignored from its first instruction; the workers it forks inherit
    that.  Ctrl-C at a terminal, which reaches every process of the group,
    then stops this process alone, and this process stops the run.  This
    process goes on taking SIGINT throughout: ignoring it here, around the
    server's start, would lose a Ctrl-C that came meanwhile."""
    # The module's own server: the one distributed's "forkserver" context
    # forks from (importing distributed here would hold this up by 0.5 s).
    import multiprocessing.forkserver
    import multiprocessing.util

    multiprocessing.forkserver.set_forkserver_preload(WORKER_PRELOAD)
    spawn = multiprocessing.util.spawnv_passfds
    multiprocessing.util.spawnv_passfds = _spawn_ignoring_sigint
    try:
        multiprocessing.forkserver.ensure_running()
    finally:
        multiprocessing.util.spawnv_passfds = spawn


def _memory_limit(text, workers):
    """Bytes per worker: the machine's memory shared evenly by default
    (None here: the cluster's thread works it out, distributed imported)."""
    from dask.utils import parse_bytes
    if text is None:
        return None
    return 0 if text in ("0", "none") else parse_bytes(text)


class _Cluster:
    """The client (and the local cluster), started by a thread of its own
    while the main thread plans the run."""

    def __init__(self, args, workers):
        self.client = self.cluster = self.error = None
        self.args = args
        # Waited for with an event, not Thread.join: a join that a signal
        # interrupts leaves the thread marked as ended while it runs on.
        self._started = threading.Event()
        threading.Thread(target=self._start, args=(args, workers),
                         name="czcs-archive cluster start", daemon=True).start()

    def _start(self, args, workers):
        try:
            from distributed import Client
            if args.scheduler:
                self.client = Client(args.scheduler, timeout=CONNECT_TIMEOUT)
                return
            from distributed import Nanny, Scheduler, SpecCluster
            if args.memory_bytes is None:
                from distributed.system import MEMORY_LIMIT   # cgroup limits too
                args.memory_bytes = MEMORY_LIMIT // max(workers, 1)
            # Every listener on the loopback interface, each HTTP server too
            # (Dask's own defaults put those on every interface).
            http = f"127.0.0.1:{args.dashboard_port if args.dashboard else 0}"
            scheduler = {"cls": Scheduler, "options": {
                "host": "127.0.0.1", "port": 0, "protocol": "tcp://",
                "dashboard": args.dashboard, "dashboard_address": http}}
            worker = {"cls": Nanny, "options": {
                "host": "127.0.0.1", "protocol": "tcp://", "nthreads": args.threads_per_worker,
                "memory_limit": args.memory_bytes, "dashboard": False,
                "dashboard_address": "127.0.0.1:0"}}
            self.cluster = SpecCluster(workers={k: worker for k in range(workers)},
                                       scheduler=scheduler, worker=worker,
                                       silence_logs=False)
            self.client = Client(self.cluster)
        except Exception as e:  # reported by the main thread
            self.error = e
        finally:
            self._started.set()

    def ready(self):
        """The client; Refused when it could not be had."""
        self._started.wait()
        if self.error is not None:
            e = self.error
            text = str(e).splitlines()[0] if str(e) else type(e).__name__
            where = "the scheduler" if self.args.scheduler else "a local cluster"
            raise Refused(f"cannot start {where}: {text}")
        return self.client

    def close(self):
        self._started.wait()
        if self.client is not None:
            self.client.close(timeout=10)
        if self.cluster is not None:
            self.cluster.close(timeout=10)
        # The nannies' queues hold semaphores that only their collection
        # gives back (else the process's resource tracker warns of leaks).
        self.client = self.cluster = self.error = None
        import gc
        gc.collect()


def _worker_died(exc):
    from distributed.scheduler import KilledWorker
    if isinstance(exc, KilledWorker):
        return f"its worker died {exc.allowed_failures + 1} times: out of memory?"
    text = str(exc).splitlines()[0] if str(exc) else ""
    return f"{type(exc).__name__}: {text}"


# --- the command ------------------------------------------------------------------

def _parser():
    from ._command import add_version, prog

    p = argparse.ArgumentParser(prog=prog("czcs-archive", "czcs.archive"),
                                description=__doc__.split("\n")[0],
                                epilog="Exit status: 0 all scenes done or skipped, 1 some "
                                       "failed, 2 not started (folder in use or not writable, "
                                       "scheduler unreachable, bad options), 130 or 143 "
                                       "stopped by SIGINT or SIGTERM.")
    p.add_argument("inputs", nargs="+", metavar="INPUT", help="scene files (NetCDF)")
    p.add_argument("--output", required=True, metavar="DIR", help="folder of the outputs")
    p.add_argument("--relative-to", metavar="ROOT",
                   help="keep each input's folder below ROOT: ROOT/a/x.nc gives DIR/a/x_l1b.nc "
                        "(default: every output directly in DIR)")
    g = p.add_mutually_exclusive_group()
    g.add_argument("--scheduler", metavar="ADDRESS",
                   help=f"join the Dask cluster at ADDRESS (given up after {CONNECT_TIMEOUT} s)")
    g.add_argument("--workers", type=int, metavar="N",
                   help="local cluster of N worker processes (default: one per core); "
                        "0: no cluster, one scene after another in this process")
    p.add_argument("--memory-limit", metavar="SIZE",
                   help="memory of each local worker, e.g. 2GB, beyond which it is restarted "
                        "and its scene failed (default: the machine's memory divided by N; "
                        "0: no limit)")
    p.add_argument("--threads-per-worker", type=int, default=1, metavar="T",
                   help="scenes at a time in each local worker (default: 1)")
    p.add_argument("--quicklook", action="store_true", help="write a PNG beside each output")
    p.add_argument("--compress", type=_compress, default=None, metavar="LEVEL",
                   help="zlib level 1 to 9 of the outputs, with the shuffle filter (default: "
                        "0, none); the values are the same bits either way")
    p.add_argument("--dashboard", action="store_true",
                   help="Dask's dashboard on http://127.0.0.1:8787 (default: off)")
    p.add_argument("--dashboard-port", type=int, default=8787, metavar="PORT",
                   help="the dashboard's port, with --dashboard (default: 8787)")
    p.add_argument("--verbose", action="store_true",
                   help="show Dask's log messages and HDF5's error dumps")
    add_version(p, "czcs-archive")
    return p


def _compress(text):
    """--compress: a zlib level, or NAME:LEVEL of a filter the netCDF library applies."""
    from ._product_file import compression

    value = int(text) if text.strip().isdigit() else text
    try:
        compression(value)
    except ValueError as e:
        raise argparse.ArgumentTypeError(str(e)) from None
    return value


def main(argv=None):
    """The command ``python3 -m czcs.archive``: argv (default: sys.argv[1:]) as
    above; returns the exit status (0, 1 when a scene failed, 2 when the run
    was refused, 130 or 143 when stopped by SIGINT or SIGTERM)."""
    p = _parser()
    args = p.parse_args(argv)
    if args.workers is not None and args.workers < 0:
        p.error("--workers must be 0 or more")
    if args.threads_per_worker < 1:
        p.error("--threads-per-worker must be 1 or more")
    workers = args.workers if args.workers is not None else (os.cpu_count() or 1)
    t0 = time.perf_counter()
    signals = _Signals()
    try:
        return _main(args, workers, signals, t0)
    finally:
        signals.close()


def _main(args, workers, signals, t0):
    total = len(args.inputs)
    done, skipped, failed, todo = [], [], [], []
    finished = set()
    cluster = lock = None
    stopped = None
    try:
        try:
            os.makedirs(args.output, exist_ok=True)
        except OSError as e:
            raise Refused(f"cannot make {args.output}: {e.strerror}") from None
        lock = _lock(args.output)
        _quiet(args.verbose)
        if workers and not args.scheduler:
            # First: the server's imports run while this process goes on.
            _start_forkserver()
            try:
                args.memory_bytes = _memory_limit(args.memory_limit, workers)
            except ValueError as e:
                raise Refused(f"--memory-limit: {e}") from None
            import dask
            dask.config.set({"distributed.worker.multiprocessing-method": START_METHOD,
                             # one scene per worker thread at a time: a worker's
                             # death is charged to the scenes it was running only
                             "distributed.scheduler.worker-saturation": 1.0,
                             # the sampling profiler takes the workers' GIL for
                             # nothing a run reports
                             "distributed.worker.profile.enabled": False})
            cluster = _Cluster(args, workers)
        elif args.scheduler:
            import dask
            dask.config.set({"distributed.comm.timeouts.connect": f"{CONNECT_TIMEOUT}s"})
            cluster = _Cluster(args, workers)
        _remove_partials(args.output)
        todo, skipped, failed = _plan(args.inputs, args.output, args.quicklook, args.relative_to)

        def finish(k, status, reason):
            finished.add(k)
            (done.append(todo[k][0]) if status == "done"
             else failed.append((todo[k][0], reason)))

        if not todo:
            pass
        elif cluster is None:
            for k, (i, o) in enumerate(todo):
                status, reason, _ = process_file(i, o, args.quicklook, compress=args.compress)
                finish(k, status, reason)
        else:
            _gather(todo, cluster, args, finish)
    except Refused as e:
        signals.disarm()
        print(f"czcs.archive: {e}", file=sys.stderr)
        _close(cluster, lock, args.output, partials=False)
        return EXIT_REFUSED
    except Stopped as e:
        stopped = e.signum
    finally:
        signals.disarm()
    _close(cluster, lock, args.output, partials=True)
    if stopped is not None:
        # Scenes in flight may have been finished by their worker meanwhile.
        for k, (i, o) in enumerate(todo):
            if k not in finished and os.path.exists(o) and _complete(made_from(o, i), o, args.quicklook):
                finished.add(k)
                done.append(i)
    for i, reason in failed:
        print(f"failed: {i}: {reason}", file=sys.stderr)
    line = f"{total} scenes: {len(done)} done, {len(skipped)} skipped, {len(failed)} failed"
    if stopped is not None:
        rest = total - len(done) - len(skipped) - len(failed)
        line += f", {rest} not started (stopped by {signal.Signals(stopped).name})"
    print(f"{line} in {time.perf_counter() - t0:.1f} s", flush=True)
    if stopped is not None:
        return 128 + stopped
    return 1 if failed else 0


def _gather(todo, cluster, args, finish):
    from distributed import as_completed

    client = cluster.ready()
    futures = client.map(process_file, [i for i, _ in todo], [o for _, o in todo],
                         quicklook=args.quicklook, compress=args.compress, pure=False,
                         key=[f"czcs-scene-{k}-{os.path.basename(i)}"
                              for k, (i, _) in enumerate(todo)])
    index = {f.key: k for k, f in enumerate(futures)}
    progress = _Progress(len(futures)) if sys.stdout.isatty() else None
    for f in as_completed(futures):
        k = index[f.key]
        if f.status == "finished":
            status, reason, _ = f.result()
        else:
            status, reason = "failed", _worker_died(f.exception())
        f.release()
        finish(k, status, reason)
        if progress is not None:
            progress.step()
    if progress is not None:
        progress.end()


class _Progress:
    """One line on a terminal: scenes completed of all."""

    def __init__(self, n):
        self.n, self.k = n, 0

    def step(self):
        self.k += 1
        print(f"\r{self.k} of {self.n} scenes", end="", flush=True)

    def end(self):
        print()


def _close(cluster, lock, outdir, partials):
    """Stops the cluster, removes what its workers left half-written, and
    lets the folder go.  Signals are no longer taken."""
    if cluster is not None:
        try:
            cluster.close()
        except Exception:
            pass
    if lock is not None:
        if partials:
            _remove_partials(outdir)
        _unlock(lock, outdir)


if __name__ == "__main__":
    status = main()
    # Everything the run owns is closed by now (cluster, files, lock); the
    # interpreter's own teardown of Dask's objects would only cost seconds.
    sys.stdout.flush()
    sys.stderr.flush()
    os._exit(status)
