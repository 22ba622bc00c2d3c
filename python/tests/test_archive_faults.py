# SPDX-License-Identifier: BSD-3-Clause
"""The archive command under the faults of a run: same-named scenes, a worker
that dies holding a scene, two runs on one folder, SIGINT and SIGTERM, a
folder that cannot be written, listeners, an unreachable scheduler, noise.
Each fault is made the way it happens, and must end in a named failure of
its scene (or a refusal of the run) and whole outputs, never a lost scene."""
import os
import random
import re
import shutil
import signal
import subprocess
import sys
import time

import pytest

pytest.importorskip("xarray")
pytest.importorskip("distributed")

from czcs.scene_job import made_from

from archive_support import inputs, synthetic_scenes, worker_env  # noqa: E402

# A worker preload for the tests: a worker kills itself (SIGKILL, as the
# kernel's OOM killer does) when it is handed a scene whose key holds
# CZCS_TEST_KILL, and waits for the file CZCS_TEST_GATE before it starts a
# scene (CZCS_TEST_GATE.reached tells it is there), and for the file
# CZCS_TEST_HOLD before it hands on the result of a scene it has finished
# (CZCS_TEST_HOLD.reached), so that a test can act while a run is in flight.
PLUGIN = '''
import os, signal, time

class _Faults:
    def transition(self, key, start, finish, **kw):
        hold = os.environ.get("CZCS_TEST_HOLD")
        if hold and finish == "memory":
            open(hold + ".reached", "a").close()
            t = time.monotonic()
            while not os.path.exists(hold) and time.monotonic() - t < 120:
                time.sleep(0.02)
        if finish != "executing":
            return
        kill = os.environ.get("CZCS_TEST_KILL")
        if kill and kill in str(key):
            os.kill(os.getpid(), signal.SIGKILL)
        gate = os.environ.get("CZCS_TEST_GATE")
        if gate:
            open(gate + ".reached", "a").close()
        t = time.monotonic()
        while gate and not os.path.exists(gate) and time.monotonic() - t < 120:
            time.sleep(0.02)

def dask_setup(worker):
    worker.plugins["czcs-test-faults"] = _Faults()
'''


@pytest.fixture(scope="module")
def scenes(tmp_path_factory):
    """Six small scenes, and a folder of their copies under the same names."""
    root = tmp_path_factory.mktemp("scenes")
    synthetic_scenes(root / "a", 6)
    shutil.copytree(root / "a", root / "b")
    return root


def env_with(tmp_path, **extra):
    return worker_env(tmp_path, PLUGIN, **extra)


def archive(*args, env=None, timeout=180, **kw):
    return subprocess.run([sys.executable, "-m", "czcs.archive", *map(str, args)],
                          capture_output=True, text=True, env=env or os.environ,
                          timeout=timeout, **kw)


def start(*args, env=None):
    return subprocess.Popen([sys.executable, "-m", "czcs.archive", *map(str, args)],
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                            env=env or os.environ, start_new_session=True)


SUMMARY = re.compile(r"^(\d+) scenes: (\d+) done, (\d+) skipped, (\d+) failed"
                     r"(?:, (\d+) not started \(stopped by (SIG\w+)\))? in [\d.]+ s$")


def summary(stdout):
    m = SUMMARY.match(stdout.strip().splitlines()[-1])
    assert m, stdout
    total, done, skipped, failed, rest = (int(g or 0) for g in m.groups()[:5])
    return {"total": total, "done": done, "skipped": skipped, "failed": failed,
            "not started": rest, "signal": m.group(6)}


def visible_files(dst):
    return sorted(os.path.relpath(os.path.join(d, f), dst)
                  for d, _, fs in os.walk(dst) for f in fs if not f.startswith("."))


def hidden_files(dst):
    """Hidden files and folders (a temporary's folder, even empty) below dst."""
    return sorted(f for _, ds, fs in os.walk(dst) for f in ds + fs if f.startswith("."))


def assert_only_whole_outputs(dst, ins):
    """Every visible file of dst is an output made from one of ins."""
    by_out = {os.path.basename(i)[:-3] + "_l1b.nc": i for i in ins}
    for f in visible_files(dst):
        assert made_from(os.path.join(dst, f), by_out[os.path.basename(f)]) is True, f


def wait_for(predicate, what, limit=60):
    t = time.monotonic()
    while not predicate():
        assert time.monotonic() - t < limit, f"never happened: {what}"
        time.sleep(0.02)


# --- scenes that share a name -------------------------------------------------

@pytest.mark.parametrize("relative, second_rc", [(False, 1), (True, 0)])
def test_same_names_in_two_folders(scenes, tmp_path, relative, second_rc):
    dst = tmp_path / "out"
    opts = ["--relative-to", scenes] if relative else []
    a, b = inputs(scenes / "a"), inputs(scenes / "b")
    r = archive(*a, "--output", dst, "--workers", "0", *opts)
    assert r.returncode == 0, r.stderr
    before = {f: os.path.getmtime(dst / f) for f in visible_files(dst)}
    r = archive(*b, "--output", dst, "--workers", "0", *opts)
    assert r.returncode == second_rc, r.stderr
    s = summary(r.stdout)
    if relative:      # each folder its own outputs: DIR/a/..., DIR/b/...
        assert s["done"] == len(b) and s["failed"] == 0
        assert visible_files(dst) == sorted(
            os.path.join(d, os.path.basename(i)[:-3] + "_l1b.nc") for d in "ab" for i in a)
        for d in "ab":
            assert_only_whole_outputs(dst / d, inputs(scenes / d))
    else:             # a clash, with both paths; the first folder's outputs untouched
        assert s["failed"] == len(b) and s["done"] == s["skipped"] == 0
        for i, j in zip(a, b):
            out = dst / (os.path.basename(i)[:-3] + "_l1b.nc")
            assert f"failed: {j}: its output {out} was made from {i}" in r.stderr
        assert {f: os.path.getmtime(dst / f) for f in visible_files(dst)} == before
        assert_only_whole_outputs(dst, a)


def test_same_names_in_one_run_are_a_clash(scenes, tmp_path):
    dst = tmp_path / "out"
    a, b = inputs(scenes / "a")[:2], inputs(scenes / "b")[:2]
    r = archive(*a, *b, "--output", dst, "--workers", "0")
    assert r.returncode == 1
    for i, j in zip(a, b):
        assert f"failed: {j}: its output {dst / os.path.basename(i)[:-3]}_l1b.nc is also that " \
               f"of {i}" in r.stderr
    assert summary(r.stdout)["done"] == 2


# --- a worker that dies holding a scene ------------------------------------------

def test_a_worker_killed_on_a_scene_fails_that_scene_alone(scenes, tmp_path):
    src, dst = tmp_path / "in", tmp_path / "out"
    shutil.copytree(scenes / "a", src)
    os.rename(inputs(src)[3], src / "killer_003.nc")
    env = env_with(tmp_path, CZCS_TEST_KILL="killer",
                   DASK_DISTRIBUTED__SCHEDULER__ALLOWED_FAILURES=1)
    r = archive(*inputs(src), "--output", dst, "--workers", "2", env=env)
    assert r.returncode == 1, r.stderr
    assert f"failed: {src / 'killer_003.nc'}: its worker died 2 times: out of memory?" \
        in r.stderr
    s = summary(r.stdout)
    assert (s["done"], s["failed"]) == (5, 1)
    assert len(visible_files(dst)) == 5 and hidden_files(dst) == []
    assert_only_whole_outputs(dst, inputs(src))


# --- two runs at once on one folder -----------------------------------------------

def test_a_second_run_on_a_folder_in_use_refuses_at_once(scenes, tmp_path):
    dst, gate = tmp_path / "out", tmp_path / "gate"
    first = start(*inputs(scenes / "a"), "--output", dst, "--workers", "1",
                  env=env_with(tmp_path, CZCS_TEST_GATE=gate))
    try:
        wait_for(lambda: (dst / ".czcs-archive.lock").exists()
                 and (dst / ".czcs-archive.lock").read_text().strip() == str(first.pid),
                 "the first run holds the folder")
        # Past its start-up (whose cleanup removes what dead runs left), in a scene.
        wait_for(lambda: (tmp_path / "gate.reached").exists(), "the first run is in a scene")
        # A temporary of the first run, in flight: the second run must leave it.
        inflight = dst / ".scene_000_l1b.nc.partial-1-00000000"
        inflight.write_bytes(b"half")
        second = archive(*inputs(scenes / "a"), "--output", dst, "--workers", "0", timeout=60)
        assert second.returncode == 2
        assert second.stderr.strip() == \
            f"czcs.archive: {dst} is in use by another run (pid {first.pid}); not started"
        assert second.stdout == "" and inflight.exists()
    finally:
        gate.touch()
        out, err = first.communicate(timeout=180)
    assert first.returncode == 0, err
    assert summary(out)["done"] == 6
    assert_only_whole_outputs(dst, inputs(scenes / "a"))
    assert len(visible_files(dst)) == 6 and hidden_files(dst) == []


# --- SIGINT and SIGTERM -------------------------------------------------------------

# Ctrl-C arriving while the run starts the server its workers are forked
# from: the run's own process takes it (it used to ignore SIGINT around that
# start, so a Ctrl-C then was lost and the run went on to the end), and the
# server, from its first instruction, and a process forked from it ignore it.
CTRL_C_AT_SERVER_START = """
import multiprocessing, os, signal, time
import multiprocessing.forkserver as fs
import czcs.archive
seen = []
signal.signal(signal.SIGINT, lambda s, f: seen.append(s))
real = fs.ensure_running
def ctrl_c_meanwhile():
    os.kill(os.getpid(), signal.SIGINT)
    real()
fs.ensure_running = ctrl_c_meanwhile
czcs.archive._start_forkserver()
server = fs._forkserver._forkserver_pid
for _ in range(40):                 # throughout its start
    os.kill(server, signal.SIGINT)
    time.sleep(0.01)
alive = os.waitpid(server, os.WNOHANG) == (0, 0)
if __name__ == "__main__":
    worker = multiprocessing.get_context("forkserver").Process(target=time.sleep, args=(3,))
    worker.start()
    time.sleep(0.5)
    os.kill(worker.pid, signal.SIGINT)
    worker.join()
    print(seen, alive, worker.exitcode)
"""


def test_a_ctrl_c_while_the_workers_server_starts_is_not_lost():
    r = subprocess.run([sys.executable, "-c", CTRL_C_AT_SERVER_START], capture_output=True,
                       text=True, timeout=60)
    assert r.returncode == 0 and "Traceback" not in r.stderr, r.stderr
    assert r.stdout.split() == [f"[{int(signal.SIGINT)}]", "True", "0"]


@pytest.mark.parametrize("signum, to_group, delay", [
    (signal.SIGINT, True, None),    # Ctrl-C at a terminal: every process of the group
    (signal.SIGINT, True, 0.0),     # as soon as the run holds the folder (its workers' start)
    (signal.SIGTERM, False, None),  # kill PID
])
def test_a_signal_at_a_random_moment_stops_the_run_cleanly(tmp_path, signum, to_group, delay):
    src, dst = tmp_path / "in", tmp_path / "out"
    r = subprocess.run([sys.executable, "-m", "czcs.synthetic", str(src), "--scenes", "24",
                        "--lines", "500"], capture_output=True, text=True)
    assert r.returncode == 0, r.stderr
    ins = inputs(src)
    if delay is None:
        delay = random.Random().uniform(0.0, 1.5)
    run = start(*ins, "--output", dst, "--workers", "2")
    wait_for(lambda: (dst / ".czcs-archive.lock").exists() or run.poll() is not None,
             "the run starts")
    time.sleep(delay)
    (os.killpg if to_group else os.kill)(run.pid, signum)
    out, err = run.communicate(timeout=120)
    assert run.returncode == 128 + signum, (delay, out, err)
    assert "Traceback" not in err and "destroyed" not in err, (delay, err)
    s = summary(out)
    assert s["signal"] == signal.Signals(signum).name
    assert s["done"] + s["not started"] == len(ins) and s["failed"] == 0
    assert len(visible_files(dst)) == s["done"], delay
    assert_only_whole_outputs(dst, ins)
    assert hidden_files(dst) == [], delay        # nothing half-written, the lock let go
    r = archive(*ins, "--output", dst, "--workers", "2")
    assert r.returncode == 0, r.stderr
    s2 = summary(r.stdout)
    assert (s2["done"], s2["skipped"]) == (len(ins) - s["done"], s["done"])


def test_a_scene_written_as_the_stop_arrives_is_counted_done(scenes, tmp_path):
    # The worker has put the output in place but not yet handed on its
    # result when SIGINT arrives: the output is whole, so the scene is done.
    dst, hold = tmp_path / "out", tmp_path / "hold"
    one = inputs(scenes / "a")[:1]
    run = start(*one, "--output", dst, "--workers", "1",
                env=env_with(tmp_path, CZCS_TEST_HOLD=hold))
    try:
        wait_for(lambda: (tmp_path / "hold.reached").exists() or run.poll() is not None,
                 "the scene is written", limit=120)
        os.kill(run.pid, signal.SIGINT)
        hold.touch()
        out, err = run.communicate(timeout=120)
    finally:
        if run.poll() is None:
            run.kill()
    assert run.returncode == 130, (out, err)
    s = summary(out)
    assert (s["done"], s["failed"], s["not started"], s["signal"]) == (1, 0, 0, "SIGINT")
    assert visible_files(dst) == [os.path.basename(one[0])[:-3] + "_l1b.nc"]
    assert_only_whole_outputs(dst, one)


# --- refusals before any scene is read ------------------------------------------------

def test_a_folder_that_cannot_be_written_is_refused_before_any_scene_is_read(tmp_path):
    dst, fifo = tmp_path / "out", tmp_path / "scene_000.nc"
    dst.mkdir()
    os.mkfifo(fifo)       # reading this scene would block: the run must not get there
    if subprocess.run(["chattr", "+i", str(dst)], capture_output=True).returncode != 0:
        pytest.skip("chattr +i is not supported here")
    try:
        r = archive(fifo, "--output", dst, "--workers", "0", timeout=60)
    finally:
        subprocess.run(["chattr", "-i", str(dst)], check=True)
    assert r.returncode == 2 and r.stdout == ""
    assert r.stderr.strip() == f"czcs.archive: cannot write to {dst}: Operation not permitted"
    assert os.listdir(dst) == []


def test_an_unreachable_scheduler_fails_in_a_few_seconds_with_one_line(scenes, tmp_path):
    import socket
    with socket.socket() as s:       # a port that nothing listens on
        s.bind(("127.0.0.1", 0))
        port = s.getsockname()[1]
    # A temporary of a killed run: removed once the lock is held, before
    # the refusal.
    (tmp_path / "out").mkdir()
    (tmp_path / "out" / ".scene_000_l1b.nc.partial-1-0").write_bytes(b"half")
    r = archive(*inputs(scenes / "a"), "--output", tmp_path / "out",
                "--scheduler", f"tcp://127.0.0.1:{port}", timeout=25)
    assert r.returncode == 2 and r.stdout == ""
    assert len(r.stderr.strip().splitlines()) == 1, r.stderr
    assert r.stderr.startswith("czcs.archive: cannot start the scheduler: "), r.stderr
    assert visible_files(tmp_path / "out") == []
    assert hidden_files(tmp_path / "out") == []


# --- listeners and noise -----------------------------------------------------------------

def _tree(pid):
    """pid and every process below it."""
    parents = {}
    for p in os.listdir("/proc"):
        if p.isdigit():
            try:
                with open(f"/proc/{p}/stat") as f:
                    parents[int(p)] = int(f.read().rsplit(")", 1)[1].split()[1])
            except OSError:
                pass
    tree, grew = {pid}, True
    while grew:
        new = {p for p, pp in parents.items() if pp in tree} - tree
        tree |= new
        grew = bool(new)
    return tree


def listeners(pid):
    """(address, port) of every listening TCP socket of pid's processes."""
    inodes = set()
    for p in _tree(pid):
        try:
            for fd in os.listdir(f"/proc/{p}/fd"):
                link = os.readlink(f"/proc/{p}/fd/{fd}")
                if link.startswith("socket:["):
                    inodes.add(link[8:-1])
        except OSError:
            pass
    found = []
    for table in ("/proc/net/tcp", "/proc/net/tcp6"):
        with open(table) as f:
            for row in list(f)[1:]:
                local, state, inode = row.split()[1], row.split()[3], row.split()[9]
                if state == "0A" and inode in inodes:     # 0A: LISTEN
                    address, port = local.split(":")
                    found.append((address, int(port, 16)))
    return found


def free_port():
    """A port no one listens on now (another suite may run beside this one,
    so not Dask's default)."""
    import socket
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


@pytest.mark.parametrize("dashboard", [False, True])
def test_the_local_cluster_listens_on_loopback_only(scenes, tmp_path, dashboard):
    dst, gate = tmp_path / "out", tmp_path / "gate"
    port = free_port()
    run = start(*inputs(scenes / "a"), "--output", dst, "--workers", "2",
                *(["--dashboard", "--dashboard-port", str(port)] if dashboard else []),
                env=env_with(tmp_path, CZCS_TEST_GATE=gate))
    try:
        # scheduler and its HTTP server, two nannies, two workers and their HTTP servers
        wait_for(lambda: len(listeners(run.pid)) >= 8, "the cluster listens")
        found = listeners(run.pid)
    finally:
        gate.touch()
        out, err = run.communicate(timeout=180)
    assert run.returncode == 0, err
    loopback = {"0100007F", "0000000000000000FFFF00000100007F"}   # 127.0.0.1, v4 and v6
    assert {a for a, _ in found} <= loopback, found
    assert (port in {p for _, p in found}) == dashboard, found


@pytest.mark.parametrize("verbose", [False, True])
def test_dask_logging_only_when_asked(scenes, tmp_path, verbose):
    # Dask logs every worker's start and stop, and more as memory fills.
    r = archive(*inputs(scenes / "a"), "--output", tmp_path / "out", "--workers", "2",
                "--memory-limit", "1GB", *(["--verbose"] if verbose else []))
    assert r.returncode == 0, r.stderr
    assert ("distributed." in r.stderr) == verbose, r.stderr
    if not verbose:
        assert r.stderr == ""


# --- inputs that would hang or swell a run, names near the limit --------------------

def archive_within(seconds, *args, env=None, preexec_fn=None):
    """The command, its whole process group killed when it has not ended
    within seconds (a run that hangs fails its test, and leaves nothing)."""
    run = subprocess.Popen([sys.executable, "-m", "czcs.archive", *map(str, args)],
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                           env=env or os.environ, start_new_session=True,
                           preexec_fn=preexec_fn)
    try:
        out, err = run.communicate(timeout=seconds)
    except subprocess.TimeoutExpired:
        os.killpg(run.pid, signal.SIGKILL)
        run.communicate()
        pytest.fail(f"the run did not end within {seconds} s: {args}")
    return subprocess.CompletedProcess(run.args, run.returncode, out, err)


@pytest.mark.parametrize("workers", ["0", "2"])
def test_a_named_pipe_among_the_inputs_fails_alone(scenes, tmp_path, workers):
    # A glob over a folder caught a named pipe beside a good scene: opening
    # it would block until a writer comes, which none does.
    src, dst = tmp_path / "in", tmp_path / "out"
    src.mkdir()
    shutil.copy(inputs(scenes / "a")[0], src / "x.nc")
    os.mkfifo(src / "y.nc")
    r = archive_within(120, src / "x.nc", src / "y.nc", "--output", dst, "--workers", workers)
    assert r.returncode == 1, r.stderr
    assert r.stderr.strip() == f"failed: {src / 'y.nc'}: not a regular file: a named pipe"
    assert summary(r.stdout)["done"] == 1 and visible_files(dst) == ["x_l1b.nc"]


def test_the_plan_refuses_a_named_pipe_before_a_worker_gets_it(tmp_path):
    from czcs.archive import _plan
    os.mkfifo(tmp_path / "y.nc")
    todo, skipped, failed, _ = _plan([str(tmp_path / "y.nc")], str(tmp_path / "out"), False)
    assert (todo, skipped) == ([], [])
    assert failed == [(str(tmp_path / "y.nc"), "not a regular file: a named pipe")]


def test_a_header_of_2_31_lines_is_refused_within_a_bounded_memory(scenes, tmp_path):
    # NetCDF-4, its unlimited scan_line grown to 2^31 lines by one value
    # written at the last index (75 kB on disk): the run, its address space
    # limited, must refuse it on its header beside a good scene.
    import netCDF4
    import czcs.synthetic as syn
    from czcs.scene_job import MAX_LINES
    src, dst = tmp_path / "in", tmp_path / "out"
    src.mkdir()
    shutil.copy(inputs(scenes / "a")[0], src / "x.nc")
    syn.scene(lines=1).to_netcdf(src / "huge.nc", format="NETCDF4", unlimited_dims=["scan_line"])
    with netCDF4.Dataset(src / "huge.nc", "a") as f:
        f["tilt"][2**31 - 1] = 20.0
    import resource
    limit = 2 << 30

    def limited():
        resource.setrlimit(resource.RLIMIT_AS, (limit, limit))
        resource.setrlimit(resource.RLIMIT_FSIZE, (256 << 20, 256 << 20))

    env = dict(os.environ, OPENBLAS_NUM_THREADS="1")    # its threads' stacks: address space
    r = archive_within(60, src / "x.nc", src / "huge.nc", "--output", dst, "--workers", "0",
                       env=env, preexec_fn=limited)
    assert r.returncode == 1, r.stderr
    assert r.stderr.strip() == (f"failed: {src / 'huge.nc'}: impossible scene: {2**31} scan "
                                f"lines, more than the {MAX_LINES} a scene can hold")
    assert visible_files(dst) == ["x_l1b.nc"] and hidden_files(dst) == []


@pytest.mark.parametrize("stem_bytes, quicklook, reason", [
    (248, False, None),           # x.nc of 251 bytes: x_l1b.nc of 255, the limit
    (247, True, None),            # x_l1b.png of 255
    (248, True, "quicklook name too long: 256 bytes, its file system takes at most 255"),
    (249, False, "output name too long: 256 bytes, its file system takes at most 255"),
])
def test_names_near_the_limit(scenes, tmp_path, stem_bytes, quicklook, reason):
    # The output and quicklook have their own names: only a name that is
    # itself longer than the file system takes fails, and says so.
    src, dst = tmp_path / "in", tmp_path / "out"
    src.mkdir()
    stem = ("s" * (stem_bytes - 2)) + "\u00e9"          # two bytes in UTF-8
    x = src / f"{stem}.nc"
    shutil.copy(inputs(scenes / "a")[0], x)
    opts = ["--quicklook"] if quicklook else []
    for rerun in (False, True):
        r = archive_within(120, x, "--output", dst, "--workers", "0", *opts)
        assert hidden_files(dst) == []
        if reason is not None:
            assert r.returncode == 1 and r.stderr.strip() == f"failed: {x}: {reason}"
            assert visible_files(dst) == []
            continue
        assert r.returncode == 0, r.stderr
        s = summary(r.stdout)
        assert (s["done"], s["skipped"]) == ((0, 1) if rerun else (1, 0))
        assert visible_files(dst) == sorted([f"{stem}_l1b.nc"] +
                                            ([f"{stem}_l1b.png"] if quicklook else []))


@pytest.mark.parametrize("workers", ["0", "1"])
def test_a_run_leaves_nothing_in_the_temporary_folder(scenes, tmp_path, workers):
    # A temporary folder of a short name (it holds the workers' server's
    # socket, whose path may not be long); Dask's own folder of workers'
    # spaces is shared by every run, and stays.
    import tempfile
    tmp = tempfile.mkdtemp(prefix="czcs-t-", dir="/tmp")
    try:
        r = archive(inputs(scenes / "a")[0], "--output", tmp_path / "out", "--workers", workers,
                    env=dict(os.environ, TMPDIR=tmp))
        assert r.returncode == 0, r.stderr
        assert set(os.listdir(tmp)) <= {"dask-worker-space"}
    finally:
        shutil.rmtree(tmp)
