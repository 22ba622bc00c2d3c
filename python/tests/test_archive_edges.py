# SPDX-License-Identifier: BSD-3-Clause
"""The archive command's edge cases: two inputs of one base name, a rerun
with --quicklook after a run without it, and the run's own temporaries."""
import os
import subprocess
import sys

import pytest

pytest.importorskip("xarray")

import czcs.synthetic as syn


def archive(*args):
    return subprocess.run([sys.executable, "-m", "czcs.archive", *map(str, args)],
                          capture_output=True, text=True, env=os.environ)


@pytest.fixture
def two_folders(tmp_path):
    for d in ("a", "b"):
        (tmp_path / d).mkdir()
        syn.write_scene(syn.scene(lines=3, seed=ord(d)), tmp_path / d / "scene.nc")
    return tmp_path


def test_two_inputs_of_one_base_name_give_one_output_and_a_failure(two_folders):
    a, b, out = two_folders / "a" / "scene.nc", two_folders / "b" / "scene.nc", two_folders / "o"
    r = archive(a, b, "--output", out, "--workers", "0")
    assert r.returncode == 1
    assert f"failed: {b}: its output {out / 'scene_l1b.nc'} is also that of {a}" in r.stderr
    assert r.stdout.startswith("2 scenes: 1 done, 0 skipped, 1 failed")
    assert sorted(os.listdir(out)) == ["scene_l1b.nc"]
    import xarray as xr
    with xr.open_dataset(out / "scene_l1b.nc") as f:
        assert f.attrs["input_path"] == os.path.realpath(a)
    # Kept apart with --relative-to, both are done.
    r = archive(a, b, "--output", out, "--workers", "0", "--relative-to", two_folders)
    assert r.returncode == 0, r.stderr
    assert sorted(os.listdir(out / "a")) == sorted(os.listdir(out / "b")) == ["scene_l1b.nc"]


def test_a_rerun_with_quicklook_draws_what_the_first_run_did_not(two_folders):
    a, out = two_folders / "a" / "scene.nc", two_folders / "o"
    r = archive(a, "--output", out, "--workers", "0")
    assert r.returncode == 0 and sorted(os.listdir(out)) == ["scene_l1b.nc"], r.stderr
    r = archive(a, "--output", out, "--workers", "0", "--quicklook")
    assert r.returncode == 0, r.stderr
    assert r.stdout.startswith("1 scenes: 1 done, 0 skipped, 0 failed")
    assert sorted(os.listdir(out)) == ["scene_l1b.nc", "scene_l1b.png"]
    r = archive(a, "--output", out, "--workers", "0", "--quicklook")
    assert r.returncode == 0 and r.stdout.startswith("1 scenes: 0 done, 1 skipped, 0 failed")


def test_temporaries_of_a_killed_run_are_removed_at_any_depth(two_folders):
    # Named as the run names its own (see czcs.durable.partial_name), in the
    # output folder and below it; another file of a similar name stays.
    from czcs.durable import partial_name
    out = two_folders / "o"
    (out / "a").mkdir(parents=True)
    left = [partial_name(out / "scene_l1b.nc"), partial_name(out / "a" / "scene_l1b.png")]
    for p in left:
        assert os.path.basename(p).startswith(".") and ".partial-" in p
        open(p, "wb").write(b"half")
    # A temporary of this version: the output's own name in a hidden folder.
    hidden = partial_name(out / "a" / "czcs")
    os.mkdir(hidden)
    open(os.path.join(hidden, "scene_l1b.nc"), "wb").write(b"half")
    (out / "notes.partial.txt").write_text("mine")
    r = archive(two_folders / "a" / "scene.nc", "--output", out, "--workers", "0",
                "--relative-to", two_folders)
    assert r.returncode == 0, r.stderr
    assert sorted(os.listdir(out)) == ["a", "notes.partial.txt"]     # the lock let go too
    assert sorted(os.listdir(out / "a")) == ["scene_l1b.nc"]


# Where --relative-to puts an output: below the output folder, never beside
# or above it.  Paths relative to a root /r.
@pytest.mark.parametrize("given, below", [
    ("/r/scene.nc", "scene_l1b.nc"),
    ("/r/1979/11/scene.nc", "1979/11/scene_l1b.nc"),
    ("/r/a/../scene.nc", "scene_l1b.nc"),
    ("/scene.nc", None),                # one folder above the root
    ("/r/../../scene.nc", None),
    ("/rr/scene.nc", None),             # a sibling whose name starts with the root's
    ("/r/../other/scene.nc", None),
])
def test_relative_to_keeps_every_output_below_the_output_folder(given, below):
    from czcs.archive import output_path
    if below is None:
        with pytest.raises(ValueError, match="not below --relative-to /r"):
            output_path(given, "/out", "/r")
    else:
        assert output_path(given, "/out", "/r") == os.path.join("/out", below)
