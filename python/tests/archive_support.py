# SPDX-License-Identifier: BSD-3-Clause
"""What the archive's tests share: synthetic scene files made by the
command, and the environment that preloads a plugin into Dask's workers."""
import os
import subprocess
import sys


def synthetic_scenes(root, scenes, lines=40):
    """scenes synthetic scene files of lines lines in folder root, made by
    the command as a user makes them; their paths, sorted."""
    r = subprocess.run([sys.executable, "-m", "czcs.synthetic", str(root), "--scenes",
                        str(scenes), "--lines", str(lines)], capture_output=True, text=True)
    assert r.returncode == 0, r.stderr
    return inputs(root)


def inputs(folder):
    """The scene files in folder, sorted."""
    return sorted(str(p) for p in folder.glob("*.nc"))


def worker_env(tmp_path, plugin, **extra):
    """os.environ with the worker plugin source plugin preloaded into every
    Dask worker the run starts, and the variables extra."""
    path = tmp_path / "faults_plugin.py"
    path.write_text(plugin)
    env = dict(os.environ, DASK_DISTRIBUTED__WORKER__PRELOAD=f'["{path}"]')
    env.update({k: str(v) for k, v in extra.items()})
    return env
