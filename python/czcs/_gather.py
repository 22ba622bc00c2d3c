# SPDX-License-Identifier: BSD-3-Clause
"""The archive's scenes on a Dask cluster, run from the main thread.

gather(client, scenes, ...) keeps no more scenes in flight than the
cluster has worker threads, and submits the next as one ends, so that the
scheduler holds no scene back for a worker whatever its worker-saturation
(each goes to a free thread; the cluster's threads as the client last heard
of them).  No scene is restricted to a worker, but for a try elsewhere: a
restriction to a worker that dies meanwhile would leave the scene waiting
for good (the scheduler gives it to none of the workers that come after),
so such a scene is submitted again once none of its workers is left.  It
waits on the run's wake-up pipe (each future's completion writes to it, and
so does a signal), and ends each scene:

* "done" only once this host finds the output whole, made from this very
  input, with its quicklook when asked; else the scene fails as "worker W
  reported OUT done but the client cannot find it";
* an input a worker cannot see is tried on another worker, and fails as
  "input not found on worker W: PATH" once none is left;
* a scene past the scene timeout is cancelled and tried once on another
  worker, then fails naming the worker;
* a scheduler or connection that goes away ends the loop (lost): the scenes
  not ended are the caller's to judge from what is on disk.

Nothing in the loop raises for a scene or for the connection: fetching a
result is guarded, and every failure has a reason.
"""

import collections
import os
import time

from .scene_job import made_from, process_file, quicklook_path, shown

__all__ = ["Scene", "gather", "run_scene"]

# Seconds a stop with a remote cluster waits for the scenes in flight.
STOP_WAIT = 60


class Scene:
    """One scene of the run: the input as given (path), the absolute paths
    the workers get, the output, the identity taken here, and its tries."""

    def __init__(self, k, path, out, identity, redo=False):
        self.k, self.path, self.out, self.identity, self.redo = k, path, out, identity, redo
        self.tried = set()         # workers that could not see the input, or timed out
        self.tries = 0
        self.timeouts = 0
        self.since = None
        self.workers = []          # the workers it was restricted to (none: any)


def run_scene(path, out, quicklook, identity, compress=None):
    """The task a worker runs: (status, reason, worker).  status "missing"
    when this worker cannot see the input (the client tries another)."""
    try:
        from distributed import get_worker
        worker = get_worker().address
    except (ImportError, ValueError):
        worker = "(no worker)"
    try:
        os.stat(path)
    except FileNotFoundError:
        return "missing", f"input not found on worker {worker}: {shown(path)}", worker
    status, reason, _ = process_file(path, out, quicklook, identity=identity, compress=compress)
    return status, reason, worker


def complete(out, path, identity, quicklook):
    """Whether out needs no more work: made from this very input (as this
    host sees it), and its quicklook there when asked."""
    return (made_from(out, path, identity) is True
            and (not quicklook or os.path.exists(quicklook_path(out))))


class _Loop:
    def __init__(self, client, quicklook, timeout, signals, finish, remote, died, allowed=None,
                 compress=None):
        self.client, self.quicklook, self.timeout = client, quicklook, timeout
        self.compress = compress
        self.allowed = None if allowed is None else set(allowed)
        self.signals, self.finish, self.remote, self.died = signals, finish, remote, died
        self.inflight = {}          # key: (scene, future)
        self.pending = collections.deque()
        self.lost = False
        self.ended_count = 0

    # --- the cluster as the client last heard of it -------------------------

    def _workers(self):
        """{worker: its details} as the client last heard (every two
        seconds), asked of the scheduler while the client knows of none
        (at the start, as the workers come)."""
        try:
            found = self.client.scheduler_info().get("workers", {})
            if not found and self._connected():
                found = {w: {"nthreads": n} for w, n in self.client.nthreads().items()}
        except Exception:
            return {}
        if self.allowed is None:
            return found
        # Only the workers that passed the probe (by address, or their host).
        from distributed.comm.addressing import get_address_host
        return {w: d for w, d in found.items()
                if w in self.allowed or get_address_host(w) in self.allowed}

    def hand_on(self):
        """Pending scenes submitted while fewer are in flight than the
        cluster has threads; a scene some worker failed goes to the others
        (to any when it failed on every worker)."""
        workers = self._workers()
        if self.allowed is not None and not workers:
            return                    # none of the probed workers is there now: wait
        cap = max(1, sum(d.get("nthreads", 1) for d in workers.values()))
        while self.pending and len(self.inflight) < cap and not self.lost:
            sc = self.pending.popleft()
            if sc.tried:
                self.submit(sc, [w for w in workers if w not in sc.tried])
            else:             # anywhere, or anywhere the probe allowed
                self.submit(sc, [] if self.allowed is None else list(workers))

    def stranded(self):
        """The scenes restricted to workers of which none is left:
        submitted again."""
        workers = self._workers()
        for key, (sc, f) in list(self.inflight.items()):
            if sc.workers and workers and not set(sc.workers) & set(workers):
                del self.inflight[key]
                try:
                    self.client.cancel([f])
                except Exception:
                    pass
                self.pending.appendleft(sc)

    def _connected(self):
        return getattr(self.client, "status", "running") == "running"

    # --- a scene's way -------------------------------------------------------

    def submit(self, sc, workers):
        """sc submitted, to one of workers (all: wherever the scheduler likes)."""
        sc.tries += 1
        key = f"czcs-scene-{sc.k}-{sc.tries}-{shown(os.path.basename(sc.path))}"
        kw = {"workers": workers, "allow_other_workers": False} if workers else {}
        try:
            f = self.client.submit(run_scene, os.fsencode(os.path.abspath(sc.path)),
                                   os.fsencode(sc.out), self.quicklook, sc.identity,
                                   compress=self.compress, key=key, pure=False, **kw)
        except Exception:
            self.lost = True
            self.pending.appendleft(sc)
            return False
        sc.since, sc.workers = time.monotonic(), workers
        self.inflight[f.key] = (sc, f)
        f.add_done_callback(lambda _: self.signals.wake())
        return True

    def _end(self, sc, status, reason, worker=None):
        if status == "failed" and self.remote and worker and worker not in reason:
            reason = f"{reason} (on worker {worker})"
        self.ended_count += 1
        self.finish(sc, status, reason or "no reason given")

    def _result(self, f):
        """(status, reason, worker), or None when the connection failed."""
        if f.status == "finished":
            try:
                status, reason, worker = f.result(timeout=30)
            except Exception:
                return None
            return status, reason, worker
        if f.status == "error":
            try:
                exc = f.exception(timeout=30)
            except Exception:
                return None
            return "failed", self.died(exc), None
        # cancelled or lost: by the scheduler's going, or by another client
        if not self._connected():
            return None
        return "failed", f"its task was {f.status} on the cluster", None

    def ended(self, key):
        sc, f = self.inflight.pop(key)
        got = self._result(f)
        try:
            f.release()
        except Exception:
            pass
        if got is None:
            self.lost = True
            self.inflight[key] = (sc, f)          # not ended: judged from the disk
            return
        status, reason, worker = got
        if status == "missing":
            sc.tried.add(worker)
            if set(self._workers()) - sc.tried:
                self.pending.appendleft(sc)
                return
            status = "failed"
        elif status == "done" and not complete(sc.out, sc.path, sc.identity, self.quicklook):
            status, reason = "failed", (f"worker {worker} reported {shown(sc.out)} done but "
                                        f"the client cannot find it")
        self._end(sc, status, reason, worker)

    def _where(self, key):
        try:
            for w, keys in self.client.processing().items():
                if key in keys:
                    return w
        except Exception:
            pass
        return None

    def overdue(self, key):
        sc, f = self.inflight.pop(key)
        worker = self._where(key) or "unknown"
        try:
            self.client.cancel([f])
        except Exception:
            pass
        sc.timeouts += 1
        if sc.timeouts == 1:
            sc.tried.add(worker)
            self.pending.appendleft(sc)
            return
        self._end(sc, "failed", f"timed out after {self.timeout:g} s on worker {worker}")

    # --- the loop ---------------------------------------------------------------

    def step(self, wait):
        """Waits up to `wait` seconds for news, then ends what finished and
        what is overdue."""
        self.signals.wait(wait)
        now = time.monotonic()
        for key, (sc, f) in list(self.inflight.items()):
            if self.lost:
                return
            if f.done():
                self.ended(key)
            elif self.timeout is not None and now - sc.since > self.timeout:
                self.overdue(key)
        if not self._connected() and self.inflight:
            self.lost = True
        else:
            self.stranded()

    def next_wait(self):
        if self.timeout is None or not self.inflight:
            return 1.0
        first = min(sc.since for sc, _ in self.inflight.values())
        return min(1.0, max(0.0, first + self.timeout - time.monotonic()) + 0.01)

    def cancel_all(self):
        try:
            self.client.cancel([f for _, f in self.inflight.values()])
        except Exception:
            pass


def gather(client, scenes, quicklook, signals, finish, died, remote=False, timeout=None,
           allowed=None, compress=None):
    """Runs scenes (Scene) on the client's cluster; finish(scene, status,
    reason) for each that ends; died(exception) the reason for a task that
    raised (a worker that died).  Returns (lost, unended): lost when the
    scheduler or the connection went away; unended the scenes that did not
    end (lost, or given up by a stop).  allowed: the workers (addresses or
    hosts) that may take scenes, None for every one; compress, the outputs'
    (as process_file's)."""
    loop = _Loop(client, quicklook, timeout, signals, finish, remote, died, allowed, compress)
    loop.pending.extend(scenes)
    progress = _Progress(len(scenes)) if os.isatty(1) else None
    done_before = 0
    while (loop.pending or loop.inflight) and not loop.lost and signals.received is None:
        loop.hand_on()
        loop.step(loop.next_wait())
        if progress is not None and loop.ended_count != done_before:
            done_before = loop.ended_count
            progress.show(done_before)
    if signals.received is not None and remote and not loop.lost:
        # A remote cluster's workers outlive the run: what they hold is
        # waited for (bounded; a second signal ends the wait), so that the
        # summary and the cleanup that follow are true.
        end = time.monotonic() + STOP_WAIT
        while loop.inflight and not loop.lost and not signals.again \
                and time.monotonic() < end:
            loop.step(min(1.0, max(0.0, end - time.monotonic())))
    loop.cancel_all()
    if progress is not None:
        progress.end()
    return loop.lost, list(loop.pending) + [sc for sc, _ in loop.inflight.values()]


class _Progress:
    """One line on a terminal: scenes completed of all."""

    def __init__(self, n):
        self.n = n

    def show(self, k):
        print(f"\r{k} of {self.n} scenes", end="", flush=True)

    def end(self):
        print()
