# SPDX-License-Identifier: BSD-3-Clause
"""The summary of a run stopped by SIGINT counts every scene once: a scene
skipped as already done is not also one not started."""
import os
import re
import signal
import subprocess
import sys
import time

import pytest

pytest.importorskip("xarray")
pytest.importorskip("distributed")

import czcs.synthetic as syn

# A worker preload that holds every scene until the file CZCS_TEST_GATE
# exists, after telling so (CZCS_TEST_GATE.reached): the run is then in
# flight for as long as the test needs.
GATE = '''
import os, time

class _Gate:
    def transition(self, key, start, finish, **kw):
        gate = os.environ["CZCS_TEST_GATE"]
        if finish == "executing":
            open(gate + ".reached", "a").close()
            t = time.monotonic()
            while not os.path.exists(gate) and time.monotonic() - t < 120:
                time.sleep(0.02)

def dask_setup(worker):
    worker.plugins["czcs-test-gate"] = _Gate()
'''

SUMMARY = re.compile(r"^(\d+) scenes: (\d+) done, (\d+) skipped, (\d+) failed, "
                     r"(\d+) not started \(stopped by SIGINT\) in [\d.]+ s$")


def test_scenes_skipped_as_done_are_not_counted_not_started(tmp_path):
    ins = [tmp_path / f"scene_{k}.nc" for k in range(3)]
    for k, p in enumerate(ins):
        syn.write_scene(syn.scene(lines=4, seed=k), p)
    out, gate = tmp_path / "out", tmp_path / "gate"
    r = subprocess.run([sys.executable, "-m", "czcs.archive", str(ins[0]), "--output", str(out),
                        "--workers", "0"], capture_output=True, text=True, timeout=120)
    assert r.returncode == 0, r.stderr
    plugin = tmp_path / "gate_plugin.py"
    plugin.write_text(GATE)
    env = dict(os.environ, DASK_DISTRIBUTED__WORKER__PRELOAD=f'["{plugin}"]',
               CZCS_TEST_GATE=str(gate))
    run = subprocess.Popen([sys.executable, "-m", "czcs.archive", *map(str, ins), "--output",
                            str(out), "--workers", "1"], stdout=subprocess.PIPE,
                           stderr=subprocess.PIPE, text=True, env=env)
    try:
        t = time.monotonic()
        while not (tmp_path / "gate.reached").exists() and run.poll() is None:
            assert time.monotonic() - t < 120, "the run never started a scene"
            time.sleep(0.02)
        run.send_signal(signal.SIGINT)
        stdout, stderr = run.communicate(timeout=120)
    finally:
        gate.touch()
        if run.poll() is None:
            run.kill()
            run.communicate()
    assert run.returncode == 130, (stdout, stderr)
    m = SUMMARY.match(stdout.strip().splitlines()[-1])
    assert m, stdout
    total, done, skipped, failed, rest = map(int, m.groups())
    assert (total, skipped, failed) == (3, 1, 0)
    assert done + skipped + failed + rest == total and rest >= 1, stdout
