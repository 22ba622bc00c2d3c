# SPDX-License-Identifier: BSD-3-Clause
"""Process many scene files into one output file each, on a Dask cluster.

    python3 -m czcs.archive INPUT... --output DIR [--relative-to ROOT]
                            [--workers N] [--memory-limit SIZE] [--threads-per-worker T]
                            [--dashboard [--dashboard-port PORT]] [--quicklook] [--compress LEVEL]
                            [--scene-timeout SECONDS] [--verbose]
    python3 -m czcs.archive INPUT... --output DIR (--scheduler ADDRESS | --scheduler-file FILE)
                            [--tls-ca-file CA --tls-cert CERT --tls-key KEY | --insecure] ...

Each INPUT is a NetCDF file in the scene layout (see czcs.xarray); its
result goes to DIR/<name>_l1b.nc (scene.nc gives DIR/scene_l1b.nc), or with
--relative-to ROOT to DIR/<path below ROOT>/<name>_l1b.nc, with a quicklook
<name>_l1b.png beside it when --quicklook is given.

What a run promises, whatever happens to it:

* Every scene ends done, redone, skipped or failed with a one-line reason
  (never an empty one), and the run ends with a summary; exit status 0 when
  none failed, 1 otherwise.  A scene whose worker dies (out of memory, a
  crash) fails as "its worker died N times"; the other scenes go on.
* Done means here: a scene a worker reports done counts as done once this
  process finds its output whole, made from this very input, with its
  quicklook when asked; else it fails as "worker W reported OUT done but the
  client cannot find it".  The workers are given absolute paths.
* Outputs are written whole (a hidden temporary, flushed, renamed, the
  folder flushed), so DIR only ever shows whole files.  An output records
  its input's path, size and modification time as this process sees them
  (the workers record what they are given, and refuse a file they see
  otherwise): a rerun skips exactly the scenes whose output was made from
  this very input, remakes those whose input changed since (another size
  or modification time: "redone", the old output replaced by rename), and
  reports a scene whose output is that of another input (two folders both
  holding scene_000.nc) as failed, with both paths.  An input given twice
  (./x.nc and x.nc, or a link to it) is one scene, and the run says so.
* Any bytes make a name: names go to the workers as bytes and are printed
  with what is not UTF-8 escaped (sc\\xe8ne.nc).
* No more scenes are in flight than the cluster has worker threads: the
  next is submitted from here as one ends, so the scheduler has none to
  queue on a busy worker, whatever its worker-saturation.  A worker that cannot see an input fails it as
  "input not found on worker W: PATH" once no other worker is left to try.
  With --scene-timeout, a scene not done SECONDS after it was handed on is
  tried once on another worker, then fails as "timed out after SECONDS s
  on worker W".
* A scheduler (or connection) that goes away ends the run with one line,
  "the scheduler at ADDRESS went away after N of M scenes": the scenes
  whose outputs are whole here count as done, the others as not done, and
  the exit status is 3.
* One run per output folder: a lock file DIR/.czcs-archive.lock is held for
  the run; a second run on DIR refuses at once (exit status 2), naming the
  folder and the other run's pid.  With the lock held, the temporary files
  of runs that died are removed from DIR and its subfolders.
* A folder that cannot be written, a --scheduler that cannot be reached
  (within CONNECT_TIMEOUT seconds) end the run before any scene is read,
  with one line and exit status 2.
* A remote scheduler is joined over TLS with a client certificate, or over
  plain tcp:// only on this machine's loopback or with --insecure: whoever
  reaches a scheduler runs code on its workers.  Before any scene is handed
  out, each of its workers is probed: it must read the inputs' folders, see
  a file this process wrote in DIR and import the same czcs version.  A
  worker that fails is refused, one line naming it and why, and takes no
  scene; with none left the run does not start.
* SIGINT (Ctrl-C) or SIGTERM stops the run; the signal handlers only record
  the signal and wake the main loop, which stops the run where it can.  A
  local cluster's scenes in flight are given up; a remote cluster's are
  waited for (60 s at most, a second signal ends the wait), as
  its workers would go on with them.  Then the temporaries are removed and
  the lock let go, and the summary counts the scenes done, skipped, failed
  and not started; exit status 130 or 143.  With --workers 0 the scene in
  hand is finished first.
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
import ipaddress
import json
import os
import select
import shutil
import signal
import sys
import threading
import time

from ._gather import Scene, gather
from .durable import PARTIAL_GLOB, partial_name, write_whole
from .scene_job import (Changed, input_identity, made_from, not_regular, process_file,
                        quicklook_path, shown)

__all__ = ["output_path", "process_file", "write_whole", "main"]

SUFFIX = "_l1b"
LOCK_NAME = ".czcs-archive.lock"
CONNECT_TIMEOUT = 5          # seconds to reach a --scheduler
START_METHOD = "forkserver"  # how the local cluster's worker processes start
EXIT_REFUSED = 2             # the run did not start
EXIT_LOST = 3                # the scheduler went away: scenes not done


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
    """Every temporary in outdir and below it (the hidden folders of
    durable.write_whole with what they hold, and the temporary files of
    earlier versions).  Called with the lock held, so each one is left by a
    run that is gone."""
    for folder, dirs, files in os.walk(outdir):
        for d in fnmatch.filter(dirs, PARTIAL_GLOB):
            shutil.rmtree(os.path.join(folder, d), ignore_errors=True)
            dirs.remove(d)
        for f in fnmatch.filter(files, PARTIAL_GLOB):
            try:
                os.remove(os.path.join(folder, f))
            except OSError:
                pass


# --- the plan ------------------------------------------------------------------

def _complete(made, out, quicklook):
    """Whether an output that made_from judged `made` needs no more work."""
    return made is True and (not quicklook or os.path.exists(quicklook_path(out)))


def _plan(inputs, outdir, quicklook, relative_to=None, signals=None):
    """(todo, skipped, failed, twice): todo a list of Scene (absolute
    output paths, the input's identity as this host sees it), failed of
    (input, reason), twice of (input, the same input as given first)."""
    todo, skipped, failed, taken, seen, twice = [], [], [], {}, {}, []
    outdir = os.path.abspath(outdir)
    for p in inputs:
        if signals is not None:
            signals.check()
        # By its stat, before anything opens it (a named pipe blocks its reader).
        why = not_regular(p)
        if why is not None:
            failed.append((p, why))
            continue
        try:
            identity = input_identity(p)
        except OSError as e:
            failed.append((p, f"{type(e).__name__}: {e.strerror}"))
            continue
        real = identity["input_path"]
        if real in seen:           # ./x.nc and x.nc, or a link to x.nc: one scene
            twice.append((p, seen[real]))
            continue
        seen[real] = p
        try:
            out = output_path(p, outdir, relative_to)
        except ValueError as e:
            failed.append((p, str(e)))
            continue
        if out in taken:
            failed.append((p, f"its output {shown(out)} is also that of {shown(taken[out])}"))
            continue
        taken[out] = p
        made = made_from(out, p, identity)
        if isinstance(made, str) and not isinstance(made, Changed):
            failed.append((p, f"its output {shown(out)} was {made}"))
        elif _complete(made, out, quicklook):
            skipped.append(p)
        else:
            try:
                os.makedirs(os.path.dirname(out), exist_ok=True)
            except OSError as e:
                failed.append((p, f"cannot make {shown(os.path.dirname(out))}: {e.strerror}"))
                continue
            todo.append(Scene(len(todo), p, out, identity, redo=isinstance(made, Changed)))
    return todo, skipped, failed, twice


# --- signals ---------------------------------------------------------------------

class _Signals:
    """SIGINT and SIGTERM recorded, never raised where they land: the
    handler only notes the signal, and the interpreter's wake-up fd (a pipe
    of this object's) wakes the main loop, which waits on that pipe and
    raises Stopped itself (check) where the run can stop.  An exception
    raised by a handler could land anywhere, inside a lock of the logging
    module or of an import, and leave the run hung with the signal lost.

    wake() writes to the same pipe from any thread (a scene that ends)."""

    def __init__(self):
        self._got = []
        self._r, self._w = os.pipe2(os.O_NONBLOCK | os.O_CLOEXEC)
        self._old = {s: signal.getsignal(s) for s in (signal.SIGINT, signal.SIGTERM)}
        self._old_fd = signal.set_wakeup_fd(self._w, warn_on_full_buffer=False)
        for s in self._old:
            signal.signal(s, self._handler)

    def _handler(self, signum, frame):
        self._got.append(signum)

    @property
    def received(self):
        """The first signal taken, or None."""
        return self._got[0] if self._got else None

    @property
    def again(self):
        """Whether a second signal came."""
        return len(self._got) > 1

    def check(self):
        """Stopped once a signal has come."""
        if self._got:
            raise Stopped(self._got[0])

    def wake(self):
        if self._w is None:         # closed: its number may be another file's now
            return
        try:
            os.write(self._w, b"w")
        except OSError:             # full: it wakes the loop anyway
            pass

    def wait(self, timeout):
        """Until a signal, a wake() or timeout seconds."""
        try:
            select.select([self._r], [], [], timeout)
            while os.read(self._r, 4096):
                pass
        except (BlockingIOError, InterruptedError):
            pass

    def close(self):
        for s, h in self._old.items():
            signal.signal(s, h)
        signal.set_wakeup_fd(self._old_fd)
        r, w, self._r, self._w = self._r, self._w, None, None
        os.close(r)
        os.close(w)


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


def _quiet_loaded(verbose):
    """The loggers distributed's import set levels of its own for (its
    client's among them, which reports a lost scheduler with a traceback)
    off too, unless verbose."""
    if verbose:
        return
    import logging
    for name in list(logging.root.manager.loggerDict):
        if name.split(".")[0] in ("distributed", "tornado", "asyncio"):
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
                self.client = Client(args.scheduler, security=args.security,
                                     timeout=CONNECT_TIMEOUT)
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

    def ready(self, signals):
        """The client; Refused when it could not be had, Stopped when a
        signal came meanwhile."""
        while not self._started.is_set():
            signals.check()
            signals.wait(0.05)
        signals.check()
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


def _probe_here(samples, probe, token, version):
    """On a worker: why it cannot take this run's scenes (None: it can).
    samples maps each input folder to one of its inputs."""
    from . import __version__
    if __version__ != version:
        return f"has czcs {__version__}, this run {version}"
    for folder, path in samples.items():
        try:
            with open(path, "rb") as f:
                f.read(1)
        except OSError as e:
            return f"cannot read the inputs in {shown(folder)}: {e.strerror} ({shown(path)})"
    try:
        with open(probe) as f:
            seen = f.read() == token
    except OSError:
        seen = False
    if not seen:
        return f"does not see the output folder {os.path.dirname(probe)}"
    return None


def _probe(client, inputs, args):
    """The workers (hosts where all passed, and addresses) that may take
    scenes, None for every one; each refused worker named on a line of its
    own, Refused when none is left.  The client writes a file in the output
    folder that each worker must read back: a worker that sees another
    folder under the same path (not shared, or a relative path) fails."""
    from . import __version__
    outdir = os.path.abspath(args.output)
    samples = {}
    for i in inputs:            # as bytes: a name need not be UTF-8
        i = os.fsencode(os.path.abspath(i))
        samples.setdefault(os.path.dirname(i), i)
    probe = partial_name(os.path.join(outdir, "worker-probe"))
    token = os.urandom(16).hex()
    try:
        try:
            client.wait_for_workers(1, timeout=CONNECT_TIMEOUT)
        except Exception:
            raise Refused(f"the scheduler {args.scheduler} has no workers") from None
        with open(probe, "x") as f:
            f.write(token)
        answers = client.run(_probe_here, samples, probe, token, __version__, on_error="return")
    finally:
        try:
            os.remove(probe)
        except OSError:
            pass
    refused = {}
    for w, answer in answers.items():
        if isinstance(answer, BaseException):
            answer = _worker_died(answer)
        if answer is not None:
            refused[w] = answer
    for w in sorted(refused):
        print(f"czcs.archive: worker {w} refused: {refused[w]}", file=sys.stderr)
    if not refused:
        return None
    good = [w for w in answers if w not in refused]
    if not good:
        raise Refused(f"no worker of {args.scheduler} can take the scenes")
    from distributed.comm.addressing import get_address_host
    bad_hosts = {get_address_host(w) for w in refused}
    return sorted({get_address_host(w) for w in good} - bad_hosts
                  | {w for w in good if get_address_host(w) in bad_hosts})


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
                                       "scheduler unreachable, bad options), 3 the scheduler "
                                       "went away, 130 or 143 stopped by SIGINT or SIGTERM.")
    p.add_argument("inputs", nargs="+", metavar="INPUT", help="scene files (NetCDF)")
    p.add_argument("--output", required=True, metavar="DIR", help="folder of the outputs")
    p.add_argument("--relative-to", metavar="ROOT",
                   help="keep each input's folder below ROOT: ROOT/a/x.nc gives DIR/a/x_l1b.nc "
                        "(default: every output directly in DIR)")
    g = p.add_mutually_exclusive_group()
    g.add_argument("--scheduler", metavar="ADDRESS",
                   help=f"join the Dask cluster at ADDRESS, tls://HOST:PORT or tcp://HOST:PORT "
                        f"(given up after {CONNECT_TIMEOUT} s)")
    g.add_argument("--scheduler-file", metavar="FILE",
                   help="join the Dask cluster whose scheduler wrote FILE "
                        "(dask scheduler --scheduler-file FILE)")
    g.add_argument("--workers", type=int, metavar="N",
                   help="local cluster of N worker processes (default: one per core); "
                        "0: no cluster, one scene after another in this process")
    p.add_argument("--memory-limit", metavar="SIZE",
                   help="memory of each local worker, e.g. 2GB, beyond which it is restarted "
                        "and its scene failed (default: the machine's memory divided by N; "
                        "0: no limit)")
    p.add_argument("--threads-per-worker", type=int, metavar="T",
                   help="scenes at a time in each local worker (default: 1)")
    p.add_argument("--quicklook", action="store_true", help="write a PNG beside each output")
    p.add_argument("--scene-timeout", type=float, metavar="SECONDS",
                   help="a scene not done SECONDS after it was handed to a worker is tried "
                        "once on another worker, then failed (default: no limit)")
    p.add_argument("--compress", type=_compress, default=None, metavar="LEVEL",
                   help="zlib level 1 to 9 of the outputs, with the shuffle filter (default: "
                        "0, none); the values are the same bits either way")
    p.add_argument("--dashboard", action="store_true",
                   help="Dask's dashboard on http://127.0.0.1:8787 (default: off)")
    p.add_argument("--dashboard-port", type=int, metavar="PORT",
                   help="the dashboard's port, with --dashboard (default: 8787)")
    t = p.add_argument_group("a remote cluster's security (else Dask's configuration: "
                             "distributed.comm.tls.ca-file, .client.cert, .client.key)")
    t.add_argument("--tls-ca-file", metavar="CA", help="the cluster's CA certificate (PEM)")
    t.add_argument("--tls-cert", metavar="CERT",
                   help="this client's certificate, signed by CA (PEM; may hold the key too)")
    t.add_argument("--tls-key", metavar="KEY", help="this client's private key (PEM)")
    t.add_argument("--insecure", action="store_true",
                   help="allow a plain tcp:// scheduler beyond loopback: anyone who reaches "
                        "it runs code on its workers")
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
    was refused, 3 when the scheduler went away, 130 or 143 when stopped by
    SIGINT or SIGTERM)."""
    p = _parser()
    args = p.parse_args(argv)
    if args.workers is not None and args.workers < 0:
        p.error("--workers must be 0 or more")
    if args.threads_per_worker is not None and args.threads_per_worker < 1:
        p.error("--threads-per-worker must be 1 or more")
    if args.scene_timeout is not None and not args.scene_timeout > 0:
        p.error("--scene-timeout must be more than 0")
    _check_options(p, args)
    workers = args.workers if args.workers is not None else (os.cpu_count() or 1)
    t0 = time.perf_counter()
    signals = _Signals()
    try:
        return _main(args, workers, signals, t0)
    finally:
        signals.close()


def _check_options(p, args):
    """The options of the local cluster refused with a remote one, and those
    of a remote one without it; the local defaults filled in."""
    remote = args.scheduler or args.scheduler_file
    given = [(args.memory_limit is not None, "--memory-limit"),
             (args.threads_per_worker is not None, "--threads-per-worker"),
             (args.dashboard, "--dashboard"), (args.dashboard_port is not None, "--dashboard-port")]
    if remote:
        local = [name for on, name in given if on]
        if local:
            p.error(f"{', '.join(local)}: options of the local cluster, not of "
                    f"{'--scheduler' if args.scheduler else '--scheduler-file'}")
    else:
        given = [(args.tls_ca_file, "--tls-ca-file"), (args.tls_cert, "--tls-cert"),
                 (args.tls_key, "--tls-key"), (args.insecure, "--insecure")]
        remote_only = [name for on, name in given if on]
        if remote_only:
            p.error(f"{', '.join(remote_only)}: with --scheduler or --scheduler-file only")
    if args.threads_per_worker is None:
        args.threads_per_worker = 1
    if args.dashboard_port is None:
        args.dashboard_port = 8787
    args.security = None


def _is_loopback(host):
    """Whether every address of host is one of this machine's loopback ones
    (a name that does not resolve is left to the connection to report)."""
    import socket
    try:
        infos = socket.getaddrinfo(host, None)
    except (OSError, UnicodeError):
        return True
    return all(ipaddress.ip_address(i[4][0].split("%")[0]).is_loopback for i in infos)


def _remote(args):
    """The remote scheduler's address (from --scheduler-file too) into
    args.scheduler, and the client's security into args.security; Refused
    for a tls:// scheduler without a client certificate, or a plain tcp://
    one beyond loopback without --insecure."""
    if args.scheduler_file:
        try:
            with open(args.scheduler_file) as f:
                args.scheduler = json.load(f)["address"]
        except OSError as e:
            raise Refused(f"cannot read the scheduler file {args.scheduler_file}: "
                          f"{e.strerror}") from None
        except (ValueError, KeyError, TypeError):
            raise Refused(f"the scheduler file {args.scheduler_file} holds no address") from None
    scheme, sep, rest = args.scheduler.partition("://")
    if not sep:
        scheme, rest = "tcp", args.scheduler         # Dask's default
    from distributed.security import Security
    if args.tls_ca_file or args.tls_cert or args.tls_key:
        security = Security(tls_ca_file=args.tls_ca_file, tls_client_cert=args.tls_cert,
                            tls_client_key=args.tls_key, require_encryption=True)
    else:
        security = Security()                         # Dask's configuration
    if scheme == "tls":
        missing = [name for value, name in ((security.tls_ca_file, "--tls-ca-file"),
                                            (security.tls_client_cert, "--tls-cert"))
                   if not value]
        if missing:
            raise Refused(f"the scheduler {args.scheduler} takes TLS clients with a certificate: "
                          f"{' and '.join(missing)} missing (with --tls-key, or Dask's "
                          f"distributed.comm.tls settings)")
    elif scheme == "tcp":
        host = rest[1:rest.find("]")] if rest.startswith("[") else rest.rsplit(":", 1)[0]
        if not args.insecure and not _is_loopback(host):
            raise Refused(f"the scheduler {args.scheduler} is plain tcp:// beyond loopback, "
                          f"where anyone who reaches it runs code on its workers: use tls:// "
                          f"with --tls-ca-file, --tls-cert and --tls-key, or --insecure")
    args.security = security


def _main(args, workers, signals, t0):
    total = len(args.inputs)
    done, redone, skipped, failed, todo, twice = [], [], [], [], [], []
    unended = []
    cluster = lock = None
    stopped = lost = None
    try:
        if args.scheduler or args.scheduler_file:
            _remote(args)
        try:
            os.makedirs(args.output, exist_ok=True)
        except OSError as e:
            raise Refused(f"cannot make {args.output}: {e.strerror}") from None
        lock = _lock(args.output)
        signals.check()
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
        signals.check()
        _remove_partials(args.output)
        todo, skipped, failed, twice = _plan(args.inputs, args.output, args.quicklook,
                                             args.relative_to, signals)
        total -= len(twice)
        for p, first in twice:
            print(f"czcs.archive: {shown(p)} given twice (as {shown(first)}): done once",
                  file=sys.stderr)

        def finish(sc, status, reason):
            if status == "done":
                (redone if sc.redo else done).append(sc.path)
            else:
                failed.append((sc.path, reason))

        unended = list(todo)
        if not todo:
            pass
        elif cluster is None:
            while unended:
                signals.check()
                sc = unended[0]
                status, reason, _ = process_file(sc.path, sc.out, args.quicklook,
                                                 identity=sc.identity, compress=args.compress)
                unended.pop(0)
                finish(sc, status, reason)
        else:
            client = cluster.ready(signals)
            _quiet_loaded(args.verbose)
            allowed = (_probe(client, [sc.path for sc in todo], args)
                       if args.scheduler else None)
            lost, unended = gather(client, todo, args.quicklook, signals, finish,
                                   _worker_died, remote=bool(args.scheduler),
                                   timeout=args.scene_timeout, allowed=allowed,
                                   compress=args.compress)
            signals.check()
    except Refused as e:
        print(f"czcs.archive: {e}", file=sys.stderr)
        _close(cluster, lock, args.output, partials=False)
        return EXIT_REFUSED
    except Stopped as e:
        stopped = e.signum
    _close(cluster, lock, args.output, partials=True)
    # Scenes in flight at a stop or at the scheduler's going may have been
    # finished by their worker meanwhile: an output whole here is done.
    rest = 0
    for sc in unended:
        if os.path.exists(sc.out) and _complete(made_from(sc.out, sc.path, sc.identity), sc.out, args.quicklook):
            (redone if sc.redo else done).append(sc.path)
        else:
            rest += 1
    for i, reason in failed:
        print(f"failed: {shown(i)}: {reason}", file=sys.stderr)
    if lost:
        which = f"the scheduler at {args.scheduler}" if args.scheduler else \
            "the local cluster's scheduler"
        print(f"czcs.archive: {which} went away after {total - rest} of {total} scenes",
              file=sys.stderr)
    line = f"{total} scenes: {len(done)} done, "
    if redone:
        line += f"{len(redone)} redone, "
    line += f"{len(skipped)} skipped, {len(failed)} failed"
    if stopped is not None:
        rest = total - len(done) - len(redone) - len(skipped) - len(failed)
        line += f", {rest} not started (stopped by {signal.Signals(stopped).name})"
    elif lost:
        line += f", {rest} not done (the scheduler went away)"
    print(f"{line} in {time.perf_counter() - t0:.1f} s", flush=True)
    if stopped is not None:
        return 128 + stopped
    if lost:
        return EXIT_LOST
    return 1 if failed else 0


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
    if _server is not None:
        # The exit handler that os._exit skips would remove multiprocessing's
        # temporary folder (the workers' server's socket): one a run, else.
        import multiprocessing.util
        shutil.rmtree(multiprocessing.util.get_temp_dir(), ignore_errors=True)
    os._exit(status)
