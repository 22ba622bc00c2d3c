# SPDX-License-Identifier: BSD-3-Clause
"""An input reached through a symbolic link (to the file, or to a folder on
its way) is the file it leads to: its output records the resolved path, and
a rerun through the other way to the same file skips it as done."""
import os
import subprocess
import sys

import pytest

xr = pytest.importorskip("xarray")

import czcs.synthetic as syn


def archive(*args):
    return subprocess.run([sys.executable, "-m", "czcs.archive", *map(str, args)],
                          capture_output=True, text=True, env=os.environ, timeout=120)


@pytest.fixture
def ways(tmp_path):
    """{way: path} of one scene: the file itself, a link to it in another
    folder, and the file through a link to its folder."""
    real = tmp_path / "data" / "scene.nc"
    real.parent.mkdir()
    syn.write_scene(syn.scene(lines=3), real)
    (tmp_path / "links").mkdir()
    os.symlink(real, tmp_path / "links" / "scene.nc")
    os.symlink(real.parent, tmp_path / "linked-folder")
    return {"file": real, "link to the file": tmp_path / "links" / "scene.nc",
            "link to its folder": tmp_path / "linked-folder" / "scene.nc"}


@pytest.mark.parametrize("first, second", [
    ("file", "link to the file"), ("link to the file", "file"),
    ("file", "link to its folder"), ("link to its folder", "link to the file"),
])
def test_a_rerun_through_another_way_to_the_same_file_skips_it(ways, tmp_path, first, second):
    out = tmp_path / "out"
    r = archive(ways[first], "--output", out, "--workers", "0")
    assert r.returncode == 0 and r.stdout.startswith("1 scenes: 1 done"), r.stderr
    with xr.open_dataset(out / "scene_l1b.nc") as f:
        assert f.attrs["input_path"] == str(ways["file"].resolve())
    r = archive(ways[second], "--output", out, "--workers", "0")
    assert (r.returncode, r.stderr) == (0, "")
    assert r.stdout.startswith("1 scenes: 0 done, 1 skipped, 0 failed"), r.stdout
