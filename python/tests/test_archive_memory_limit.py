# SPDX-License-Identifier: BSD-3-Clause
"""The memory limit of each local worker: by default its share of the
machine's memory (the memory divided by the number of workers, so that all
of them together fit), or the --memory-limit given, or none for 0.  Each
worker tells the limit it was started with through a preload."""
import json
import os
import subprocess
import sys

import pytest

pytest.importorskip("xarray")
pytest.importorskip("distributed")

import czcs.synthetic as syn

TELL = '''
import json, os

def dask_setup(worker):
    with open(os.path.join(os.environ["CZCS_TEST_LIMITS"], str(os.getpid())), "w") as f:
        json.dump(worker.memory_manager.memory_limit, f)
'''

WORKERS = 3


@pytest.mark.parametrize("given", [None, "300MB", "0"])
def test_each_local_worker_gets_its_share_of_memory(tmp_path, given):
    from distributed.system import MEMORY_LIMIT      # the machine's, cgroup limits too
    want = {None: MEMORY_LIMIT // WORKERS, "300MB": 300_000_000, "0": None}[given]
    scene = tmp_path / "scene.nc"
    syn.write_scene(syn.scene(lines=3), scene)
    plugin, limits = tmp_path / "tell_plugin.py", tmp_path / "limits"
    plugin.write_text(TELL)
    limits.mkdir()
    env = dict(os.environ, DASK_DISTRIBUTED__WORKER__PRELOAD=f'["{plugin}"]',
               CZCS_TEST_LIMITS=str(limits))
    option = [] if given is None else ["--memory-limit", given]
    r = subprocess.run([sys.executable, "-m", "czcs.archive", str(scene), "--output",
                        str(tmp_path / "out"), "--workers", str(WORKERS), *option],
                       capture_output=True, text=True, env=env, timeout=180)
    assert r.returncode == 0, r.stderr
    told = [json.loads((limits / p).read_text()) for p in os.listdir(limits)]
    assert told == [want] * WORKERS
