# SPDX-License-Identifier: BSD-3-Clause
"""Archive throughput across hosts: a cluster of network namespaces
(tools/netns-cluster) against independent processes on the same cores.

    sudo PYTHONPATH=build/default/python /usr/bin/python3 python/bench/archive_hosts.py \
        [--hosts H ...] [--workers-per-host K] [--scenes S] [--lines L] [--repeat R] [--dir DIR]

For each H (default 1, 2 and 3) a cluster of H worker hosts of K workers
each (default 4, one thread each) is built, and the same S synthetic scenes
(default 64, 970 lines each) are processed two ways, each from scratch into
its own folder, timed from the start of the command to its end:
  hosts      python3 -m czcs.archive --scheduler ... on the client host, the
             cluster already up (as a cluster is before a run)
  processes  H*K independent commands czcs.archive --workers 0 on this
             machine, each its share into a folder of its own
The best of R runs of each is taken (default 2, the two ways in turn).  The
hosts share this machine's cores and disk: the table is what the scheduler,
the network hops and the probe cost against the same work done without them.
"""

import argparse
import contextlib
import io
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

import czcs.synthetic as syn

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools",
                      "netns-cluster")


def timed(run):
    t = time.perf_counter()
    run()
    return time.perf_counter() - t


class Hosts:
    def __init__(self, root, hosts, per_host):
        self.state = os.path.join(root, "cluster")
        shutil.rmtree(self.state, ignore_errors=True)
        env = dict(os.environ, DASK_DISTRIBUTED__SCHEDULER__WORKER_SATURATION="1.0")
        self.proc = subprocess.Popen([SCRIPT, "--hosts", str(hosts), "--workers-per-host",
                                      str(per_host), "--state", self.state], env=env)
        while not os.path.exists(os.path.join(self.state, "ready")):
            if self.proc.poll() is not None:
                sys.exit("the cluster did not come up")
            time.sleep(0.1)
        with open(os.path.join(self.state, "cluster.env")) as f:
            self.vars = dict(line.strip().split("=", 1) for line in f)

    def archive(self, inputs, out):
        subprocess.run([SCRIPT, "exec", self.state, "c", sys.executable, "-m", "czcs.archive",
                        *inputs, "--output", out, "--scheduler", self.vars["CZC_SCHEDULER"],
                        "--insecure"], check=True, stdout=subprocess.DEVNULL)

    def close(self):
        self.proc.send_signal(signal.SIGTERM)
        self.proc.wait()


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--hosts", type=int, nargs="+", default=[1, 2, 3])
    p.add_argument("--workers-per-host", type=int, default=4)
    p.add_argument("--scenes", type=int, default=64)
    p.add_argument("--lines", type=int, default=970)
    p.add_argument("--repeat", type=int, default=2)
    p.add_argument("--dir")
    a = p.parse_args()
    root = os.path.abspath(a.dir or tempfile.mkdtemp(prefix="czcs-hosts-bench-"))
    src = os.path.join(root, "in")
    shutil.rmtree(src, ignore_errors=True)
    with contextlib.redirect_stdout(io.StringIO()):
        syn.main([src, "--scenes", str(a.scenes), "--lines", str(a.lines)])
    inputs = sorted(os.path.join(src, f) for f in os.listdir(src))

    def fresh(name):
        d = os.path.join(root, name)
        shutil.rmtree(d, ignore_errors=True)
        return d

    def processes(n):
        out = fresh("processes")
        procs = [subprocess.Popen([sys.executable, "-m", "czcs.archive", *inputs[k::n],
                                   "--output", os.path.join(out, str(k)), "--workers", "0"],
                                  stdout=subprocess.DEVNULL) for k in range(n)]
        assert all(q.wait() == 0 for q in procs)

    rows = []
    for h in a.hosts:
        n = h * a.workers_per_host
        cluster = Hosts(root, h, a.workers_per_host)
        try:
            best = {"hosts": float("inf"), "processes": float("inf")}
            for _ in range(a.repeat):
                best["hosts"] = min(best["hosts"],
                                    timed(lambda: cluster.archive(inputs, fresh("hosts"))))
                best["processes"] = min(best["processes"], timed(lambda: processes(n)))
        finally:
            cluster.close()
        rows.append((h, n, a.scenes / best["hosts"], a.scenes / best["processes"]))
    print(f"{a.scenes} scenes of {a.lines} lines; cpu count {os.cpu_count()}; "
          f"best of {a.repeat}")
    print("| worker hosts | workers | hosts | independent processes | hosts / processes |")
    print("|---|---|---|---|---|")
    for h, n, c, q in rows:
        print(f"| {h} | {n} | {c:.1f} scenes/s | {q:.1f} scenes/s | {c / q:.2f} |")
    if a.dir:
        for name in ("hosts", "processes"):
            shutil.rmtree(os.path.join(root, name), ignore_errors=True)
    else:
        shutil.rmtree(root)


if __name__ == "__main__":
    main()
