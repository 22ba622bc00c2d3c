# SPDX-License-Identifier: BSD-3-Clause
"""The archive on a cluster of several hosts (network namespaces on a
bridge, the disk shared as by NFS): the same bits as a local run, hosts and
the scheduler lost mid-run, workers that do not see the inputs or the
output folder.  Each must end in whole outputs and named failures (or a
refused run), never a scene lost or a scene counted done that is not there."""
import os
import re
import signal
import sys
import time

import pytest

from czcs.scene_job import made_from
from netns import assert_same_bits, local_run


SUMMARY = re.compile(r"^(\d+) scenes: (\d+) done, (\d+) skipped, (\d+) failed")


def counts(stdout):
    m = SUMMARY.match(stdout.strip().splitlines()[-1])
    assert m, stdout
    return dict(zip(("total", "done", "skipped", "failed"), map(int, m.groups())))


def outputs(dst):
    return sorted(f for f in os.listdir(dst) if not f.startswith("."))


def assert_whole_outputs_of(dst, ins):
    """Every input has its output in dst, made from it, and nothing else is
    there (no temporary either)."""
    assert sorted(os.listdir(dst)) == sorted(os.path.basename(i)[:-3] + "_l1b.nc" for i in ins)
    for i in ins:
        assert made_from(os.path.join(dst, os.path.basename(i)[:-3] + "_l1b.nc"), i) is True


def test_bits_equal_to_a_local_run_and_a_rerun_skips_all(cluster_of, scenes, tmp_path):
    c = cluster_of(hosts=2)
    dst = tmp_path / "out"
    r = c.archive(*scenes, "--output", dst, "--scheduler", c.scheduler, "--insecure")
    assert r.returncode == 0, r.stderr
    assert counts(r.stdout)["done"] == len(scenes)
    local_run(scenes, tmp_path / "local")
    assert outputs(dst) == outputs(tmp_path / "local")
    for f in outputs(tmp_path / "local"):
        assert_same_bits(tmp_path / "local" / f, dst / f)
    r = c.archive(*scenes, "--output", dst, "--scheduler-file", c.vars["CZC_SCHEDULER_FILE"],
                  "--insecure")
    assert r.returncode == 0 and counts(r.stdout)["skipped"] == len(scenes), r.stderr


@pytest.mark.parametrize("loss", ["kill", "cut"])
def test_a_worker_host_lost_mid_run_costs_no_scene(cluster_of, scenes, tmp_path, loss):
    c = cluster_of(hosts=2, gate=True)
    dst = tmp_path / "out"
    run = c.start_archive(*scenes, "--output", dst, "--scheduler", c.scheduler, "--insecure")
    c.wait_reached("w1", run)
    c.act(loss, "w1")
    c.open_gate()
    out, err = run.communicate(timeout=120)
    assert run.returncode == 0, err
    assert counts(out)["done"] == len(scenes)
    assert_whole_outputs_of(dst, scenes)


@pytest.mark.parametrize("hidden, refused", [
    (["w2:{in}"], "cannot read the inputs in {in}"),
    (["w2:{out}"], "does not see the output folder {out}"),
])
def test_a_worker_that_cannot_see_a_folder_is_refused_by_name(cluster_of, scenes, tmp_path,
                                                              hidden, refused):
    dst = tmp_path / "out"
    dst.mkdir()
    where = {"in": os.path.dirname(scenes[0]), "out": str(dst)}
    c = cluster_of(hosts=2, hide=[h.format(**where) for h in hidden])
    r = c.archive(*scenes, "--output", dst, "--scheduler", c.scheduler, "--insecure")
    line = re.escape(f"czcs.archive: worker tcp://{c.net}.12:") + r"\d+" + re.escape(
        f" refused: {refused.format(**where)}")
    assert re.match(line, r.stderr), r.stderr
    assert r.returncode == 0, r.stderr
    assert counts(r.stdout)["done"] == len(scenes)
    assert_whole_outputs_of(dst, scenes)


def test_no_worker_that_can_see_the_inputs_refuses_the_run(cluster_of, scenes, tmp_path):
    folder = os.path.dirname(scenes[0])
    c = cluster_of(hosts=2, hide=[f"w1:{folder}", f"w2:{folder}"])
    dst = tmp_path / "out"
    r = c.archive(*scenes, "--output", dst, "--scheduler", c.scheduler, "--insecure")
    assert r.returncode == 2, r.stderr
    assert r.stderr.splitlines()[-1] == \
        f"czcs.archive: no worker of {c.scheduler} can take the scenes", r.stderr
    assert outputs(dst) == []


@pytest.mark.parametrize("loss", ["kill", "cut"])
def test_a_scheduler_lost_mid_run_is_one_line_and_whole_outputs_count(cluster_of, scenes,
                                                                      tmp_path, loss):
    c = cluster_of(hosts=2, gate=True)
    dst = tmp_path / "out"
    run = c.start_archive(*scenes, "--output", dst, "--scheduler", c.scheduler, "--insecure")
    c.wait_reached("w1", run)
    c.act(loss, "s")
    c.open_gate()
    out, err = run.communicate(timeout=90)
    n = counts(out)
    line = f"the scheduler at {c.scheduler} went away after {n['done']} of {len(scenes)} scenes"
    assert any(e.endswith(line) for e in err.splitlines()), err
    assert "Traceback" not in err and "NoneType" not in err, err
    time.sleep(2)   # what the workers finish after the run has ended
    assert n["done"] == len(outputs(dst))


def test_a_hung_worker_host_costs_the_scene_timeout_not_the_run(cluster_of, scenes, tmp_path):
    c = cluster_of(hosts=2, gate=True)
    dst = tmp_path / "out"
    run = c.start_archive(*scenes, "--output", dst, "--scheduler", c.scheduler, "--insecure",
                          "--scene-timeout", "5")
    c.wait_reached("w1", run)
    c.act("stop", "w1")
    try:
        c.open_gate()
        out, err = run.communicate(timeout=60)
    finally:
        c.act("cont", "w1")
    assert run.returncode == 0, err
    assert_whole_outputs_of(dst, scenes)


def test_a_stop_with_a_remote_cluster_waits_for_the_scenes_in_flight(cluster_of, scenes,
                                                                     tmp_path):
    c = cluster_of(hosts=2, gate=True)
    dst = tmp_path / "out"
    run = c.start_archive(*scenes, "--output", dst, "--scheduler", c.scheduler, "--insecure")
    c.wait_reached("w1", run)
    c.wait_reached("w2", run)
    run.send_signal(signal.SIGINT)
    time.sleep(1)
    c.open_gate()
    out, err = run.communicate(timeout=60)
    assert run.returncode == 130, err
    n = counts(out)
    time.sleep(3)   # an output a worker wrote after the summary would show by now
    assert n["done"] == len(outputs(dst)) >= 2
    assert [f for f in os.listdir(dst) if f.startswith(".")] == []


def test_hosts_that_reach_the_inputs_by_other_paths_agree_on_a_rerun(cluster_of, scenes,
                                                                     tmp_path):
    """The workers see the inputs' folder through a bind mount at VIEW/scenes,
    the client through a symbolic link there to the folder itself."""
    real = os.path.dirname(scenes[0])
    view = tmp_path / "view"
    (view / "scenes").mkdir(parents=True)
    c = cluster_of(hosts=2, bind=[f"w{k}:{real}:{view}/scenes" for k in (1, 2)])
    ins = [f"{view}/scenes/{os.path.basename(i)}" for i in scenes]
    linked = f'mount -t tmpfs czc-view {view} && ln -s {real} {view}/scenes && exec "$@"'

    def run():
        return c.run("c", "unshare", "-m", "--propagation", "private", "sh", "-c", linked, "sh",
                     sys.executable, "-m", "czcs.archive", *ins, "--output", tmp_path / "out",
                     "--scheduler", c.scheduler, "--insecure")

    first = run()
    assert first.returncode == 0 and counts(first.stdout)["done"] == len(scenes), first.stderr
    again = run()
    assert again.returncode == 0, again.stderr
    assert counts(again.stdout)["skipped"] == len(scenes)
