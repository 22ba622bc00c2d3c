# SPDX-License-Identifier: BSD-3-Clause
"""A cluster of network namespaces (tools/netns-cluster) for the tests: up
until closed, its hosts killed, cut off and healed on demand, and the
archive run on its client host.  Closing it checks that nothing is left."""
import os
import shutil
import signal
import subprocess
import sys
import time

import netCDF4
import numpy as np

SOURCE = os.environ.get("CZCS_SOURCE_DIR") or os.path.join(os.path.dirname(__file__), "..", "..")
SCRIPT = os.path.join(SOURCE, "tools", "netns-cluster")

# The scheduler lets a silent worker go after a few seconds (Dask's default
# is minutes), so a host cut off costs a test seconds.
SCHEDULER_ENV = {"DASK_DISTRIBUTED__SCHEDULER__WORKER_TTL": "4s"}

# A worker preload: before it starts a scene, a worker writes
# GATE.reached-<its name> and waits for the file GATE, so that a test can
# act on a host while it holds a scene.
GATE_PLUGIN = '''
import os, time

def dask_setup(worker):
    gate = os.environ.get("CZCS_TEST_GATE")
    name = str(worker.name)

    class _Gate:
        def transition(self, key, start, finish, **kw):
            if not gate or finish != "executing":
                return
            open(f"{gate}.reached-{name}", "a").close()
            t = time.monotonic()
            while not os.path.exists(gate) and time.monotonic() - t < 120:
                time.sleep(0.02)

    worker.plugins["czcs-test-gate"] = _Gate()
'''


def why_not_available():
    """None when the cluster can be built here, else the reason to skip."""
    if os.geteuid() != 0:
        return "needs root (network namespaces, nftables)"
    for tool in ("ip", "nft", "dask", "unshare"):
        if shutil.which(tool) is None:
            return f"needs {tool} (iproute2, nftables, python3-distributed, util-linux)"
    r = subprocess.run(["ip", "netns", "list"], capture_output=True, text=True)
    if r.returncode != 0:
        return f"ip netns is not available: {r.stderr.strip()}"
    return None


def namespaces():
    r = subprocess.run(["ip", "netns", "list"], capture_output=True, text=True, check=True)
    return {line.split()[0] for line in r.stdout.splitlines() if line.strip()}


def remove_namespaces(names):
    """What a broken teardown left of these namespaces of ours, removed (so
    that a failing test leaves nothing either); returns those it found."""
    left = sorted(set(names) & namespaces())
    for ns in left:
        pids = subprocess.run(["ip", "netns", "pids", ns], capture_output=True,
                              text=True).stdout.split()
        for p in pids:
            try:
                os.kill(int(p), signal.SIGKILL)
            except ProcessLookupError:
                pass
        subprocess.run(["ip", "netns", "del", ns], capture_output=True)
    return left


class Cluster:
    def __init__(self, tmp, hosts=2, per_host=1, tls=None, hide=(), bind=(), gate=False,
                 env=None):
        self.state = tmp / "cluster"
        self.gate = str(tmp / "gate") if gate else None
        self.env = dict(os.environ, **SCHEDULER_ENV, **(env or {}))
        if gate:
            plugin = tmp / "gate_plugin.py"
            plugin.write_text(GATE_PLUGIN)
            self.env.update(DASK_DISTRIBUTED__WORKER__PRELOAD=f'["{plugin}"]',
                            CZCS_TEST_GATE=self.gate)
        args = [SCRIPT, "--hosts", str(hosts), "--workers-per-host", str(per_host),
                "--state", str(self.state)]
        if tls:
            args += ["--tls", str(tls)]
        for h in hide:
            args += ["--hide", h]
        for b in bind:
            args += ["--bind", b]
        self.log = tmp / "cluster.log"
        with open(self.log, "w") as log:
            self.proc = subprocess.Popen(args, env=self.env, stdout=log, stderr=subprocess.STDOUT)
        t = time.monotonic()
        while not (self.state / "ready").exists():
            if self.proc.poll() is not None or time.monotonic() - t > 90:
                self.close()
                raise AssertionError(f"the cluster did not come up: {self.log.read_text()}")
            time.sleep(0.05)
        self.vars = dict(line.split("=", 1) for line in
                         (self.state / "cluster.env").read_text().splitlines())
        self.scheduler = self.vars["CZC_SCHEDULER"]
        self.net = self.vars["CZC_NET"]

    def run(self, host, *cmd, timeout=120, **kw):
        return subprocess.run([SCRIPT, "exec", str(self.state), host, *map(str, cmd)],
                              capture_output=True, text=True, env=self.env, timeout=timeout, **kw)

    def archive(self, *args, timeout=120):
        """The archive on the client host."""
        return self.run("c", sys.executable, "-m", "czcs.archive", *args, timeout=timeout)

    def start_archive(self, *args):
        return subprocess.Popen([SCRIPT, "exec", str(self.state), "c", sys.executable, "-m",
                                 "czcs.archive", *map(str, args)], env=self.env,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)

    def act(self, what, host):
        """kill, cut or heal a host; stop or cont sends SIGSTOP or SIGCONT to
        every process of it."""
        if what in ("stop", "cont"):
            pids = subprocess.run(["ip", "netns", "pids", self.vars[f"CZC_NS_{host}"]],
                                  capture_output=True, text=True, check=True).stdout.split()
            for p in pids:
                os.kill(int(p), signal.SIGSTOP if what == "stop" else signal.SIGCONT)
            return
        subprocess.run([SCRIPT, what, str(self.state), host], check=True)

    def wait_reached(self, name, run, limit=60):
        """Until worker name holds a scene of the run (a Popen)."""
        t = time.monotonic()
        while not os.path.exists(f"{self.gate}.reached-{name}"):
            if run.poll() is not None:
                out, err = run.communicate()
                raise AssertionError(f"the run ended before worker {name} took a scene: "
                                     f"{out}{err}")
            assert time.monotonic() - t < limit, f"no scene reached worker {name}"
            time.sleep(0.02)

    def open_gate(self):
        open(self.gate, "w").close()

    def close(self):
        """Takes the cluster down as a user would (SIGTERM) and checks that
        none of its namespaces is left."""
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
        self.proc.wait(timeout=60)
        prefix = f"czc{self.net.rsplit('.', 1)[1]}-" if hasattr(self, "net") else None
        if prefix:
            left = remove_namespaces({n for n in namespaces() if n.startswith(prefix)})
            assert not left, f"namespaces left behind: {left}"
        assert not (self.state / "cluster.env").exists()


def local_run(ins, dst):
    r = subprocess.run([sys.executable, "-m", "czcs.archive", *ins, "--output", str(dst),
                        "--workers", "0"], capture_output=True, text=True, timeout=120)
    assert r.returncode == 0, r.stderr


def assert_same_bits(a, b):
    """Two outputs hold the same variables, bit for bit, and the same
    attributes but for the time of writing."""
    with netCDF4.Dataset(a) as x, netCDF4.Dataset(b) as y:
        x.set_auto_maskandscale(False)
        y.set_auto_maskandscale(False)
        moment = {"history", "date_created"}
        assert ({k: x.getncattr(k) for k in x.ncattrs() if k not in moment}
                == {k: y.getncattr(k) for k in y.ncattrs() if k not in moment})
        assert sorted(x.variables) == sorted(y.variables)
        for v in x.variables:
            p, q = np.asarray(x[v][...]), np.asarray(y[v][...])
            assert p.dtype == q.dtype and p.shape == q.shape, v
            assert p.tobytes() == q.tobytes(), f"{a}: {v} differs"
