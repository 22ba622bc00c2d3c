# SPDX-License-Identifier: BSD-3-Clause
"""The archive's inputs as names: bytes that are not UTF-8, the same file
given twice, a file rewritten after its output was made."""
import os
import shutil
import subprocess
import sys

import pytest

pytest.importorskip("xarray")

import czcs.synthetic as syn
from czcs.scene_job import made_from


def archive(*args, cwd=None):
    """The command on bytes arguments, as a shell hands them on."""
    env = dict(os.environ)
    paths = [os.path.abspath(p) for p in env.pop("PYTHONPATH", "").split(os.pathsep) if p]
    if paths:
        env["PYTHONPATH"] = os.pathsep.join(paths)
    return subprocess.run([sys.executable, "-m", "czcs.archive", *map(os.fsencode, args)],
                          capture_output=True, env=env, cwd=cwd)


def last_line(r):
    return r.stdout.decode().strip().splitlines()[-1].rsplit(" in ", 1)[0]


@pytest.fixture
def folder(tmp_path):
    syn.write_scene(syn.scene(lines=3, seed=1), tmp_path / "scene.nc")
    return tmp_path


# A Latin-1 name (0xe8, a lone byte that is no UTF-8), a valid scene or a
# broken one beside a good one, on a local cluster and in this process.
@pytest.mark.parametrize("workers", ["2", "0"])
@pytest.mark.parametrize("broken", [False, True])
def test_a_name_that_is_not_utf8_is_a_scene_like_any_other(folder, workers, broken):
    odd = os.path.join(os.fsencode(folder), b"sc\xe8ne.nc")
    if broken:
        with open(odd, "wb") as f:
            f.write(b"CDF\x01" + bytes(60))
    else:
        shutil.copy(folder / "scene.nc", odd)
    good = folder / "scene.nc"
    out = folder / "o"
    r = archive(odd, good, "--output", out, "--workers", workers)
    shown = os.fsdecode(folder) + "/sc\\xe8ne.nc"
    assert b"Traceback" not in r.stderr, r.stderr
    if broken:
        assert r.returncode == 1
        lines = r.stderr.decode().splitlines()
        assert len(lines) == 1 and lines[0].startswith(f"failed: {shown}: "), lines
        assert last_line(r) == "2 scenes: 1 done, 0 skipped, 1 failed"
        return
    assert r.returncode == 0 and r.stderr == b"", r.stderr
    assert last_line(r) == "2 scenes: 2 done, 0 skipped, 0 failed"
    odd_out = os.path.join(os.fsencode(out), b"sc\xe8ne_l1b.nc")
    assert sorted(os.listdir(os.fsencode(out))) == [b"scene_l1b.nc", b"sc\xe8ne_l1b.nc"]
    assert made_from(odd_out, odd) is True
    import netCDF4
    with netCDF4.Dataset(f"/proc/self/fd/{os.open(odd_out, os.O_RDONLY)}") as nc:
        assert (nc.input, nc.input_path) == ("sc\\xe8ne.nc", shown)
    r = archive(odd, good, "--output", out, "--workers", workers)
    assert r.returncode == 0 and last_line(r) == "2 scenes: 0 done, 2 skipped, 0 failed"


# The same file by two names: done once, said, exit status 0.
@pytest.mark.parametrize("second", ["./scene.nc", "link.nc", "sub/../scene.nc"])
def test_the_same_input_given_twice_is_done_once(folder, second):
    os.symlink("scene.nc", folder / "link.nc")
    (folder / "sub").mkdir()
    r = archive("scene.nc", second, "--output", "o", "--workers", "0", cwd=folder)
    assert r.returncode == 0, r.stderr
    assert r.stderr.decode() == f"czcs.archive: {second} given twice (as scene.nc): done once\n"
    assert last_line(r) == "1 scenes: 1 done, 0 skipped, 0 failed"
    assert sorted(os.listdir(folder / "o")) == ["scene_l1b.nc"]


# A scene rewritten after its output was made (another size, or the same
# size and another modification time) is remade, the old output replaced.
@pytest.mark.parametrize("change", ["content", "mtime"])
def test_an_input_changed_since_its_output_is_redone(folder, change):
    good, out = folder / "scene.nc", folder / "o"
    r = archive(good, "--output", out, "--workers", "0", "--quicklook")
    assert r.returncode == 0, r.stderr
    first = os.stat(out / "scene_l1b.nc")
    if change == "content":
        syn.write_scene(syn.scene(lines=5, seed=2), folder / "new.nc")
        os.replace(folder / "new.nc", good)
    else:
        st = os.stat(good)
        os.utime(good, ns=(st.st_atime_ns, st.st_mtime_ns + 1))
    assert isinstance(made_from(out / "scene_l1b.nc", good), str)
    r = archive(good, "--output", out, "--workers", "0", "--quicklook")
    assert r.returncode == 0 and r.stderr == b"", r.stderr
    assert last_line(r) == "1 scenes: 0 done, 1 redone, 0 skipped, 0 failed"
    assert made_from(out / "scene_l1b.nc", good) is True
    assert os.stat(out / "scene_l1b.nc").st_ino != first.st_ino        # replaced, by rename
    assert sorted(os.listdir(out)) == ["scene_l1b.nc", "scene_l1b.png"]
    r = archive(good, "--output", out, "--workers", "0", "--quicklook")
    assert last_line(r) == "1 scenes: 0 done, 1 skipped, 0 failed"


# The identity the client took goes with the task: a worker that finds the
# file otherwise (rewritten since the plan) writes nothing.
@pytest.mark.parametrize("field, by", [("input_size", 1), ("input_mtime_ns", -1), (None, 0)])
def test_a_worker_refuses_an_input_other_than_the_client_saw(folder, field, by):
    from czcs.scene_job import input_identity, process_file
    good, out = folder / "scene.nc", folder / "scene_l1b.nc"
    identity = input_identity(good)
    if field is not None:
        identity[field] += by
    status, reason, _ = process_file(good, out, identity=identity)
    if field is None:
        assert status == "done" and made_from(out, good) is True
        return
    assert status == "failed" and reason.startswith(f"input {good} is "), reason
    assert "where the run was planned" in reason and not out.exists()
