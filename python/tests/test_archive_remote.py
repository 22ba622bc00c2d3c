# SPDX-License-Identifier: BSD-3-Clause
"""The archive's control flow on a cluster: a scheduler and workers of
Debian's `dask scheduler`/`dask worker` started here on 127.0.0.1 (random
free ports), or the archive's own local cluster.  A scheduler killed
mid-run, a worker that cannot see the inputs or whose outputs the client
cannot see, a hung scene, a stop while scenes are in flight, the scheduler's
own queueing, and names that are not UTF-8."""
import os
import re
import signal
import subprocess
import sys
import time

import pytest

pytest.importorskip("xarray")
pytest.importorskip("distributed")

from czcs.scene_job import made_from

from archive_support import inputs, synthetic_scenes, worker_env  # noqa: E402

# A worker preload: CZCS_TEST_HOLD (as in test_archive_faults) holds a
# finished scene's result until the file exists; CZCS_TEST_STALL hangs the
# worker for CZCS_TEST_STALL_S seconds (its event loop too, as SIGSTOP
# would) when it starts a scene whose key holds that text; CZCS_TEST_SLOW
# makes every scene take that many seconds more; CZCS_TEST_HELD appends,
# whenever a task is made ready or starts, how many tasks the worker holds
# and its threads to CZCS_TEST_HELD.<pid>.
PLUGIN = '''
import os, time

class _Faults:
    def __init__(self, worker):
        self.worker = worker

    def transition(self, key, start, finish, **kw):
        held = os.environ.get("CZCS_TEST_HELD")
        if held and finish in ("ready", "executing"):
            n = sum(1 for ts in self.worker.state.tasks.values()
                    if ts.state in ("waiting", "ready", "constrained", "executing"))
            with open(f"{held}.{os.getpid()}", "a") as f:
                f.write(f"{n} {self.worker.state.nthreads}\\n")
        hold = os.environ.get("CZCS_TEST_HOLD")
        if hold and finish == "memory":
            open(hold + ".reached", "a").close()
            t = time.monotonic()
            while not os.path.exists(hold) and time.monotonic() - t < 120:
                time.sleep(0.02)
        if finish != "executing":
            return
        mark = os.environ.get("CZCS_TEST_MARK")
        if mark:
            open(mark, "a").close()
        stall = os.environ.get("CZCS_TEST_STALL")
        if stall and stall in str(key):
            time.sleep(float(os.environ.get("CZCS_TEST_STALL_S", "20")))
        time.sleep(float(os.environ.get("CZCS_TEST_SLOW", "0")))

def dask_setup(worker):
    worker.plugins["czcs-test-faults"] = _Faults(worker)
'''


@pytest.fixture(scope="module")
def scenes(tmp_path_factory):
    root = tmp_path_factory.mktemp("scenes")
    synthetic_scenes(root, 6)
    return root


def env_with(tmp_path, **extra):
    return worker_env(tmp_path, PLUGIN, **extra)


def absolute(env):
    """env with its PYTHONPATH absolute: the package found from any folder."""
    env = dict(env or os.environ)
    paths = [os.path.abspath(p) for p in env.pop("PYTHONPATH", "").split(os.pathsep) if p]
    if paths:
        env["PYTHONPATH"] = os.pathsep.join(paths)
    return env


def start(*args, env=None, **kw):
    env = absolute(env)
    return subprocess.Popen([sys.executable, "-m", "czcs.archive", *map(str, args)],
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                            env=env, start_new_session=True, **kw)


def archive(*args, timeout=180, **kw):
    run = start(*args, **kw)
    try:
        out, err = run.communicate(timeout=timeout)
    finally:
        if run.poll() is None:
            os.killpg(run.pid, signal.SIGKILL)
            run.wait()
    return run.returncode, out, err


SUMMARY = re.compile(r"^(\d+) scenes: (\d+) done, (?:(\d+) redone, )?(\d+) skipped, (\d+) failed"
                     r"(?:, (\d+) not (?:started|done) \((?:stopped by (SIG\w+)|the scheduler "
                     r"went away)\))? in [\d.]+ s$")


def summary(stdout):
    m = SUMMARY.match(stdout.strip().splitlines()[-1])
    assert m, stdout
    total, done, redone, skipped, failed, rest = (int(g or 0) for g in m.groups()[:6])
    return {"total": total, "done": done, "redone": redone, "skipped": skipped,
            "failed": failed, "rest": rest, "signal": m.group(7)}


def failures(stderr):
    """{input: reason} of the failed: lines; every one has a reason."""
    found = {}
    for line in stderr.splitlines():
        if line.startswith("failed: "):
            path, _, reason = line[len("failed: "):].rpartition(".nc: ")
            assert path and reason.strip(), line
            found[path + ".nc"] = reason
    return found


def visible_files(dst):
    return sorted(f for _, _, fs in os.walk(dst) for f in fs if not f.startswith("."))


def hidden_files(dst):
    return sorted(f for _, _, fs in os.walk(dst) for f in fs if f.startswith("."))


def output_of(dst, i):
    return os.path.join(dst, os.path.basename(i)[:-3] + "_l1b.nc")


def wait_for(predicate, what, limit=60):
    t = time.monotonic()
    while not predicate():
        assert time.monotonic() - t < limit, f"never happened: {what}"
        time.sleep(0.02)


def free_port():
    import socket
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


# Debian's `dask scheduler` and `dask worker`, run by this interpreter (so
# that they import the czcs under test, an installed one in a venv too).
DASK = (sys.executable, "-m")


class Remote:
    """A scheduler and workers on 127.0.0.1, each a process group of its
    own, all killed at the end of the test."""

    def __init__(self, tmp_path):
        self.tmp, self.procs, self.logs = tmp_path, [], []

    def _popen(self, args, env, cwd=None, wrap=()):
        log = open(self.tmp / f"dask-{len(self.procs)}.log", "w+")
        p = subprocess.Popen([*wrap, *args], env=absolute(env), cwd=cwd, stdout=log,
                             stderr=subprocess.STDOUT, start_new_session=True)
        self.procs.append(p)
        self.logs.append(log)
        return p, log

    def scheduler(self, env=None):
        port = free_port()
        self.address = f"tcp://127.0.0.1:{port}"
        self.sched, _ = self._popen([*DASK, "distributed.cli.dask_scheduler", "--host",
                                     "127.0.0.1", "--port", str(port), "--no-dashboard",
                                     "--dashboard-address", "127.0.0.1:0"], env or os.environ)
        return self.address

    def workers(self, n, env=None, cwd=None, wrap=()):
        """n worker processes of one thread each; returns once they are in."""
        _, log = self._popen([*DASK, "distributed.cli.dask_worker", self.address, "--host",
                              "127.0.0.1", "--nthreads", "1", "--nworkers", str(n),
                              "--no-dashboard", "--dashboard-address", "127.0.0.1:0",
                              "--death-timeout", "60"], env or os.environ, cwd, wrap)

        def registered():
            log.seek(0)
            return log.read().count("Registered to") >= n
        wait_for(registered, f"{n} workers join")

    def close(self):
        for p in self.procs:
            try:
                os.killpg(p.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
            p.wait()
        for log in self.logs:
            log.close()


@pytest.fixture
def remote(tmp_path):
    r = Remote(tmp_path)
    try:
        yield r
    finally:
        r.close()


# --- the scheduler lost --------------------------------------------------------

def test_a_scheduler_killed_mid_run_is_one_line_and_whole_outputs_count(scenes, tmp_path,
                                                                         remote):
    dst, hold = tmp_path / "out", tmp_path / "hold"
    env = env_with(tmp_path, CZCS_TEST_HOLD=hold)
    address = remote.scheduler()
    remote.workers(2, env=env)
    ins = inputs(scenes)
    run = start(*ins, "--output", dst, "--scheduler", address)
    try:
        # A scene is written whole, its result not yet handed on.
        wait_for(lambda: (tmp_path / "hold.reached").exists() or run.poll() is not None,
                 "a scene is written", limit=120)
        os.kill(remote.sched.pid, signal.SIGKILL)
        hold.touch()
        out, err = run.communicate(timeout=120)
    finally:
        if run.poll() is None:
            os.killpg(run.pid, signal.SIGKILL)
    assert run.returncode == 3, (out, err)
    s = summary(out)
    whole = [i for i in ins if made_from(output_of(dst, i), i) is True]
    assert s["done"] == len(whole) >= 1 and s["failed"] == 0, (out, err)
    assert s["rest"] == len(ins) - len(whole)
    assert err.strip() == (f"czcs.archive: the scheduler at {address} went away after "
                           f"{len(whole)} of {len(ins)} scenes"), err
    assert len(visible_files(dst)) == len(whole) and hidden_files(dst) == []


# --- what a worker sees, and what the client then finds ---------------------------

def in_private_mount(command):
    """The worker's command in a mount namespace of its own, after command
    (a shell line) there: what the worker sees of a folder is then not what
    the client sees."""
    return ["unshare", "--mount", "--propagation", "private", "sh", "-c",
            f'{command} && exec "$@"', "sh"]


@pytest.fixture
def unshare():
    r = subprocess.run(["unshare", "--mount", "true"], capture_output=True)
    if r.returncode != 0:
        pytest.skip("no mount namespaces here")


# What a worker stops seeing once it has passed the probe before the scenes
# go out (the probe reads the first input and a file the client writes in
# the output folder; a worker that fails it takes no scene, as the
# multi-host tests show): the run's own checks still name every scene.
# "inputs": the worker sees the first input alone (a copy of the same bytes
# and time) in an empty folder over the inputs' one; "out": an empty folder
# comes over the output folder as the first scene starts.
def hiding(what, src, dst, first, mark):
    if what == "inputs":
        return (f"mount -t tmpfs none {src} && "
                f"cp -p {first} {src}/{os.path.basename(first)}")
    return (f"( until [ -e {mark} ]; do sleep 0.02; done; "
            f"mount -t tmpfs none {dst} ) & true")


# Workers: (what each stops seeing, how many); failed: the reason of every
# scene but those the worker still sees.  The run is given a relative
# --output from another folder than the workers' own.
@pytest.mark.parametrize("workers, failed", [
    ([(None, 1)], None),                        # all done, in the client's folder
    ([("inputs", 1), (None, 1)], None),         # tried on the worker that sees them
    ([("inputs", 1)], "input not found on worker {W}: {IN}"),
    ([("out", 1)], "worker {W} reported {OUT} done but the client cannot find it"),
])
def test_what_workers_cannot_see_is_named_and_nothing_is_done_elsewhere(
        scenes, tmp_path, remote, unshare, workers, failed):
    src, dst, cwd = tmp_path / "inputs", tmp_path / "out", tmp_path / "w"
    cwd.mkdir()
    dst.mkdir()
    src.mkdir()
    ins = []
    for i in inputs(scenes)[:3]:
        os.link(i, src / os.path.basename(i))
        ins.append(str(src / os.path.basename(i)))
    remote.scheduler()
    for hidden, n in workers:
        mark = tmp_path / "scene-started"
        wrap = (in_private_mount(hiding(hidden, src, dst, inputs(scenes)[0], mark)) if hidden
                else ())
        # The worker marks a scene's start, then waits a second: the empty
        # folder is over the outputs by then, however quick the scene.
        env = (env_with(tmp_path, CZCS_TEST_MARK=mark, CZCS_TEST_SLOW=1) if hidden == "out"
               else None)
        remote.workers(n, env=env, cwd=cwd, wrap=wrap)
    rc, out, err = archive(*ins, "--output", "out", "--scheduler", remote.address,
                           cwd=tmp_path)
    s = summary(out)
    reasons = failures(err)
    assert os.listdir(cwd) == []                   # nothing in the workers' own folder
    if failed is None:
        assert rc == 0 and s["done"] == len(ins) and err == "", err
        assert all(made_from(output_of(dst, i), i) is True for i in ins)
        return
    seen = ins[:1] if workers[0][0] == "inputs" else []
    assert rc == 1 and s["failed"] == len(ins) - len(seen), (out, err)
    assert visible_files(dst) == [os.path.basename(output_of(dst, i)) for i in seen]
    for i in ins[len(seen):]:
        want = re.escape(failed).replace(re.escape("{W}"), r"tcp://127\.0\.0\.1:\d+")
        want = want.replace(re.escape("{IN}"), re.escape(i))
        want = want.replace(re.escape("{OUT}"), re.escape(output_of(dst, i)))
        assert re.fullmatch(want, reasons[i]), (reasons[i], want)
    assert "Traceback" not in err


def test_the_identity_is_the_clients_where_a_worker_resolves_the_path_elsewhere(
        scenes, tmp_path, remote, unshare):
    # The client reaches the scenes as top/link/x.nc, link -> ../store; the
    # worker, whose top is another folder, through a link to a copy (same
    # bytes, same modification time) in store2.
    top, alt, dst = tmp_path / "top", tmp_path / "alt", tmp_path / "out"
    (tmp_path / "store").mkdir()
    for d in (top, alt):
        d.mkdir()
    os.symlink("../store", top / "link")
    os.symlink("../store2", alt / "link")
    ins = []
    for i in inputs(scenes)[:2]:
        os.link(i, tmp_path / "store" / os.path.basename(i))
        ins.append(str(top / "link" / os.path.basename(i)))
    subprocess.run(["cp", "-a", str(tmp_path / "store"), str(tmp_path / "store2")], check=True)
    remote.scheduler()
    remote.workers(1, wrap=in_private_mount(f"mount --bind {alt} {top}"))
    for expect in ("done", "skipped"):                # and a rerun skips them
        rc, out, err = archive(*ins, "--output", dst, "--scheduler", remote.address)
        assert rc == 0 and summary(out)[expect] == len(ins), (out, err)
    for i in ins:
        import netCDF4
        with netCDF4.Dataset(output_of(dst, i)) as nc:
            assert nc.input_path == os.path.realpath(i)
            assert "store2" not in nc.input_path


# --- the cluster's own queueing ------------------------------------------------------

def test_no_worker_holds_more_scenes_than_it_has_threads_whatever_the_scheduler_queues(
        scenes, tmp_path, remote):
    held = tmp_path / "held"
    env = env_with(tmp_path, CZCS_TEST_HELD=held, CZCS_TEST_SLOW=0.2)
    remote.scheduler(env=dict(os.environ, DASK_DISTRIBUTED__SCHEDULER__WORKER_SATURATION="inf"))
    remote.workers(2, env=env)
    ins = inputs(scenes)
    rc, out, err = archive(*ins, "--output", tmp_path / "out", "--scheduler", remote.address)
    assert rc == 0 and summary(out)["done"] == len(ins), (out, err)
    counts = [tuple(map(int, line.split())) for f in tmp_path.glob("held.*")
              for line in f.read_text().splitlines()]
    assert counts and all(n <= threads for n, threads in counts), counts


# --- stopping a remote run ----------------------------------------------------------------

@pytest.mark.parametrize("signum", [signal.SIGINT, signal.SIGTERM])
def test_a_stop_waits_for_the_scenes_in_flight_before_it_reports(scenes, tmp_path, remote,
                                                                  signum):
    dst, held = tmp_path / "out", tmp_path / "held"
    env = env_with(tmp_path, CZCS_TEST_HELD=held, CZCS_TEST_SLOW=1.5)
    remote.scheduler()
    remote.workers(2, env=env)
    ins = inputs(scenes)
    run = start(*ins, "--output", dst, "--scheduler", remote.address)
    try:
        wait_for(lambda: len(list(tmp_path.glob("held.*"))) == 2, "both workers hold a scene")
        run.send_signal(signum)
        out, err = run.communicate(timeout=120)
    finally:
        if run.poll() is None:
            os.killpg(run.pid, signal.SIGKILL)
    assert run.returncode == 128 + signum, (out, err)
    s = summary(out)
    assert (s["done"], s["failed"], s["rest"]) == (2, 0, len(ins) - 2), (out, err)
    assert err == ""
    ended = visible_files(dst)
    time.sleep(3)                      # longer than a scene: nothing more comes
    assert visible_files(dst) == ended and len(ended) == 2 and hidden_files(dst) == []


# --- a scene past its time ----------------------------------------------------------------

@pytest.mark.parametrize("stall, n, done", [
    ("czcs-scene-1-1-", 3, True),   # the first try hangs: done on the other worker
    ("czcs-scene-0-", 1, False),    # every try hangs: failed, naming the last worker
])
def test_a_scene_past_its_timeout_is_tried_once_elsewhere_then_failed(
        scenes, tmp_path, stall, n, done):
    ins = inputs(scenes)[:n]
    env = env_with(tmp_path, CZCS_TEST_STALL=stall, CZCS_TEST_STALL_S=10)
    rc, out, err = archive(*ins, "--output", tmp_path / "out", "--workers", "2",
                           "--scene-timeout", "2", env=env)
    s = summary(out)
    if done:
        assert rc == 0 and s["done"] == n, (out, err)
    else:
        assert rc == 1 and s["failed"] == 1, (out, err)
        assert re.fullmatch(r"timed out after 2 s on worker tcp://127\.0\.0\.1:\d+",
                            failures(err)[ins[0]]), err
