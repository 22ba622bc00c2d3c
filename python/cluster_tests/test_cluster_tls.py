# SPDX-License-Identifier: BSD-3-Clause
"""A cluster with mutual TLS: the archive runs over it bit for bit, and a
client without a certificate, or with one of another CA, is refused by the
scheduler and by a worker alike."""
import subprocess
import sys

import pytest

from netns import assert_same_bits, local_run

# Connects from the client host to ADDRESS with the given TLS material
# ("-" for none) and says whether the server took it.
CONNECT = '''
import asyncio, ssl, sys
from distributed.comm import connect
address, ca, cert, key = sys.argv[1:]
ctx = ssl.create_default_context(ssl.Purpose.SERVER_AUTH, cafile=ca)
ctx.check_hostname = False
if cert != "-":
    ctx.load_cert_chain(cert, key)
async def main():
    try:
        comm = await connect(address, timeout=3, ssl_context=ctx)
        await comm.write({"op": "identity"})
        await comm.read()
    except Exception as e:
        print("refused:", type(e).__name__)
        return
    print("taken")
asyncio.run(main())
'''


def openssl(*args):
    subprocess.run(["openssl", *map(str, args)], check=True, capture_output=True)


def make_ca(folder, name):
    openssl("req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
            "-days", "1", "-subj", f"/CN={name}", "-keyout", folder / f"{name}-key.pem",
            "-out", folder / f"{name}.pem")


def make_cert(folder, name, ca):
    openssl("req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
            "-subj", f"/CN={name}", "-keyout", folder / f"{name}-key.pem",
            "-out", folder / f"{name}.csr")
    openssl("x509", "-req", "-in", folder / f"{name}.csr", "-CA", folder / f"{ca}.pem",
            "-CAkey", folder / f"{ca}-key.pem", "-CAcreateserial", "-days", "1",
            "-out", folder / f"{name}.pem")


@pytest.fixture
def pki(tmp_path):
    """The cluster's CA with the hosts' certificate and a client's, and a
    client of another CA."""
    d = tmp_path / "pki"
    d.mkdir()
    make_ca(d, "ca")
    make_cert(d, "node", "ca")
    make_cert(d, "client", "ca")
    make_ca(d, "other-ca")
    make_cert(d, "stranger", "other-ca")
    return d


@pytest.fixture
def tls_cluster(cluster_of, pki):
    return cluster_of(hosts=2, tls=pki)


def test_the_archive_runs_over_tls_bit_for_bit(tls_cluster, pki, scenes, tmp_path):
    c = tls_cluster
    dst = tmp_path / "out"
    r = c.archive(*scenes, "--output", dst, "--scheduler", c.scheduler,
                  "--tls-ca-file", pki / "ca.pem", "--tls-cert", pki / "client.pem",
                  "--tls-key", pki / "client-key.pem")
    assert r.returncode == 0, r.stderr
    local_run(scenes, tmp_path / "local")
    for i in scenes:
        f = i.rsplit("/", 1)[1][:-3] + "_l1b.nc"
        assert_same_bits(tmp_path / "local" / f, dst / f)


@pytest.mark.parametrize("cert", ["client", None, "stranger"])
@pytest.mark.parametrize("server", ["scheduler", "worker"])
def test_only_a_client_of_the_cluster_ca_is_taken(tls_cluster, pki, server, cert):
    c = tls_cluster
    address = c.scheduler
    if server == "worker":
        r = c.run("c", sys.executable, "-c",
                  "import sys; from distributed import Client; from distributed.security import "
                  "Security; p = sys.argv[2]; s = Security(tls_ca_file=p + '/ca.pem', "
                  "tls_client_cert=p + '/client.pem', tls_client_key=p + '/client-key.pem', "
                  "require_encryption=True); c = Client(sys.argv[1], security=s, timeout=5); "
                  "print(sorted(c.scheduler_info()['workers'])[0]); c.close()",
                  address, pki)
        assert r.returncode == 0, r.stderr
        address = r.stdout.split()[-1]
        assert address.startswith(f"tls://{c.net}.1"), address
    args = [pki / f"{cert}.pem", pki / f"{cert}-key.pem"] if cert else ["-", "-"]
    r = c.run("c", sys.executable, "-c", CONNECT, address, pki / "ca.pem", *args)
    assert r.returncode == 0, r.stderr
    assert r.stdout.split()[0] == ("taken" if cert == "client" else "refused:"), r.stdout


@pytest.mark.parametrize("cert", [None, "stranger"])
def test_the_archive_without_the_cluster_certificate_is_refused_in_one_line(
        tls_cluster, pki, scenes, tmp_path, cert):
    c = tls_cluster
    args = ["--tls-ca-file", pki / "ca.pem"]
    if cert:
        args += ["--tls-cert", pki / f"{cert}.pem", "--tls-key", pki / f"{cert}-key.pem"]
    r = c.archive(*scenes, "--output", tmp_path / "out", "--scheduler", c.scheduler, *args)
    assert r.returncode == 2
    assert len(r.stderr.splitlines()) == 1, r.stderr
    want = ("the scheduler {} takes TLS clients with a certificate: --tls-cert missing"
            if cert is None else "cannot start the scheduler: ")
    assert r.stderr.startswith("czcs.archive: " + want.format(c.scheduler)), r.stderr
