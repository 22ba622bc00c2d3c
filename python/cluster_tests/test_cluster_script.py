# SPDX-License-Identifier: BSD-3-Clause
"""tools/netns-cluster itself: its hosts reach nothing beyond their /24,
and it takes everything down (processes, namespaces) whether its command
ends, fails, or it is stopped by a signal; two run at once apart."""
import os
import signal
import subprocess
import time

import pytest

from netns import SCRIPT, namespaces, remove_namespaces

# Prints the hosts' namespaces and the client's routes, then ends as asked.
SHOW = ('echo "$CZC_NS_s $CZC_NS_w1 $CZC_NS_w2 $CZC_NS_c"; ip -4 route; '
        'echo; ip netns pids "$CZC_NS_w1"; echo end; ')


def read_until_end(proc):
    lines = []
    while not lines or lines[-1] != "end":
        line = proc.stdout.readline()
        assert line, f"the cluster ended early: {lines}"
        lines.append(line.strip())
    return lines


def alive(pid):
    """Whether pid runs (an exit not yet reaped by its new parent is not)."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except FileNotFoundError:
        return False


@pytest.mark.parametrize("end, rc", [("exit 3", 3), ("sleep 60", 143), ("sleep 60", 130)])
def test_the_cluster_is_taken_down_whatever_ends_it(end, rc):
    proc = subprocess.Popen([SCRIPT, "--hosts", "2", "--", "sh", "-c", SHOW + end],
                            stdout=subprocess.PIPE, text=True)
    hosts, pids, left = [], [], []
    try:
        lines = read_until_end(proc)
        hosts = lines[0].split()
        routes = lines[1:lines.index("")]
        pids = [int(p) for p in lines[lines.index("") + 1:-1]]
        net = hosts[0][len("czc"):].split("-")[0]
        # one route, the /24's own: no default, nothing beyond
        assert routes == [
            f"10.231.{net}.0/24 dev eth0 proto kernel scope link src 10.231.{net}.100"], routes
        assert pids, "no worker process on host w1"
        if rc != 3:
            time.sleep(0.5)
            proc.send_signal(signal.SIGTERM if rc == 143 else signal.SIGINT)
        assert proc.wait(timeout=60) == rc
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()
        alive_after = [p for p in pids if alive(p)] if hosts else []
        if hosts:
            left = remove_namespaces(hosts + [f"{hosts[0].split('-')[0]}-br"])
    assert not alive_after
    assert not left


def test_two_clusters_at_once_take_two_networks():
    procs = [subprocess.Popen([SCRIPT, "--hosts", "2", "--", "sh", "-c", SHOW + "sleep 60"],
                              stdout=subprocess.PIPE, text=True) for _ in range(2)]
    try:
        nets = {read_until_end(p)[0].split()[0].split("-")[0] for p in procs}
        assert len(nets) == 2, nets
    finally:
        for p in procs:
            p.send_signal(signal.SIGTERM)
        assert [p.wait(timeout=60) for p in procs] == [143, 143]
    assert not remove_namespaces({n for n in namespaces() if n.split("-")[0] in nets})
