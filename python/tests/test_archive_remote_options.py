# SPDX-License-Identifier: BSD-3-Clause
"""The archive's options for a remote cluster, checked before anything is
touched: the local cluster's options refused with a remote scheduler, a
tls:// scheduler without a client certificate and a plain tcp:// one beyond
loopback refused in one line, the scheduler file read; and the probe a
worker answers before it is given scenes."""
import json
import os
import subprocess
import sys

import pytest

pytest.importorskip("distributed")

from czcs import __version__
from czcs.archive import _probe_here


def archive(*args):
    return subprocess.run([sys.executable, "-m", "czcs.archive", *map(str, args)],
                          capture_output=True, text=True, timeout=60)


@pytest.mark.parametrize("remote", [["--scheduler", "tls://127.0.0.1:1"],
                                    ["--scheduler-file", "cluster.json"]])
@pytest.mark.parametrize("local", [["--memory-limit", "nonsense"], ["--threads-per-worker", "7"],
                                   ["--dashboard"], ["--dashboard-port", "9999"],
                                   ["--workers", "2"]])
def test_local_cluster_options_are_refused_with_a_remote_one(tmp_path, remote, local):
    r = archive("in.nc", "--output", tmp_path / "out", *remote, *local)
    assert r.returncode == 2
    assert local[0] in r.stderr.splitlines()[-1], r.stderr
    assert not (tmp_path / "out").exists()


@pytest.mark.parametrize("option", [["--tls-cert", "c.pem"], ["--tls-ca-file", "ca.pem"],
                                    ["--tls-key", "k.pem"], ["--insecure"]])
def test_remote_cluster_options_are_refused_without_one(tmp_path, option):
    r = archive("in.nc", "--output", tmp_path / "out", "--workers", "0", *option)
    assert r.returncode == 2
    assert r.stderr.splitlines()[-1].endswith(
        f"{option[0]}: with --scheduler or --scheduler-file only"), r.stderr


PLAIN = ("is plain tcp:// beyond loopback, where anyone who reaches it runs code on its "
         "workers: use tls:// with --tls-ca-file, --tls-cert and --tls-key, or --insecure")


@pytest.mark.parametrize("address, extra, line", [
    ("tls://127.0.0.1:1", [], "the scheduler tls://127.0.0.1:1 takes TLS clients with a "
     "certificate: --tls-ca-file and --tls-cert missing (with --tls-key, or Dask's "
     "distributed.comm.tls settings)"),
    ("tls://127.0.0.1:1", ["--tls-ca-file", "ca.pem"], "the scheduler tls://127.0.0.1:1 takes "
     "TLS clients with a certificate: --tls-cert missing (with --tls-key, or Dask's "
     "distributed.comm.tls settings)"),
    ("tcp://10.231.7.1:8786", [], "the scheduler tcp://10.231.7.1:8786 " + PLAIN),
    ("10.231.7.1:8786", [], "the scheduler 10.231.7.1:8786 " + PLAIN),
    ("tcp://[fd00::1]:8786", [], "the scheduler tcp://[fd00::1]:8786 " + PLAIN),
])
def test_an_unsafe_scheduler_is_refused_in_one_line_before_any_connection(tmp_path, address,
                                                                          extra, line):
    r = archive("in.nc", "--output", tmp_path / "out", "--scheduler", address, *extra)
    assert r.returncode == 2
    assert r.stderr == f"czcs.archive: {line}\n"
    assert not (tmp_path / "out").exists()


@pytest.mark.parametrize("address", ["tcp://127.0.0.2:{port}", "tcp://localhost:{port}",
                                     "tcp://[::1]:{port}"])
def test_plain_tcp_on_loopback_is_let_through(tmp_path, address):
    import socket
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        port = s.getsockname()[1]
    address = address.format(port=port)
    # An input that exists, so that the run goes as far as the connection.
    (tmp_path / "in.nc").write_bytes(b"CDF\x01")
    r = archive(tmp_path / "in.nc", "--output", tmp_path / "out", "--scheduler", address)
    assert r.returncode == 2
    assert r.stderr.startswith("czcs.archive: cannot start the scheduler: "), r.stderr


@pytest.mark.parametrize("content, line", [
    (None, "cannot read the scheduler file {f}: No such file or directory"),
    ("{}", "the scheduler file {f} holds no address"),
    ("not json", "the scheduler file {f} holds no address"),
    (json.dumps({"address": "tcp://10.231.7.1:8786"}), "the scheduler tcp://10.231.7.1:8786 "
     + PLAIN),
])
def test_the_scheduler_file_gives_the_address(tmp_path, content, line):
    f = tmp_path / "cluster.json"
    if content is not None:
        f.write_text(content)
    r = archive("in.nc", "--output", tmp_path / "out", "--scheduler-file", f)
    assert r.returncode == 2
    assert r.stderr == f"czcs.archive: {line.format(f=f)}\n"


@pytest.fixture
def probe_setup(tmp_path):
    ins = tmp_path / "in"
    ins.mkdir()
    (ins / "a.nc").write_bytes(b"CDF\x01")
    probe = tmp_path / "out" / ".probe"
    probe.parent.mkdir()
    probe.write_text("token")
    return tmp_path, {str(ins): str(ins / "a.nc")}, str(probe)


@pytest.mark.parametrize("change, reason", [
    (None, None),
    ("version", "has czcs {mine}, this run 0.0.0"),
    ("input", "cannot read the inputs in {ins}: No such file or directory ({ins}/a.nc)"),
    ("unreadable", "cannot read the inputs in {ins}: Is a directory ({ins}/a.nc)"),
    ("token", "does not see the output folder {out}"),
    ("probe", "does not see the output folder {out}"),
])
def test_the_probe_names_what_a_worker_lacks(probe_setup, change, reason):
    tmp, samples, probe = probe_setup
    ins = next(iter(samples))
    version, token = __version__, "token"
    if change == "version":
        version = "0.0.0"
    elif change == "input":
        os.remove(samples[ins])
    elif change == "unreadable":
        os.remove(samples[ins])
        os.mkdir(samples[ins])
    elif change == "token":
        token = "another run's"
    elif change == "probe":
        os.remove(probe)
    got = _probe_here(samples, probe, token, version)
    if reason is None:
        assert got is None
    else:
        assert got == reason.format(mine=__version__, ins=ins, out=os.path.dirname(probe))
