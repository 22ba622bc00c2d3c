# SPDX-License-Identifier: BSD-3-Clause
"""Ctrl-C as soon as the archive holds its folder, then SIGTERM, again and
again with several runs at once: every run ends, stopped by the first
signal, with its summary, and leaves its folder clean.  A signal handler
that raised where the signal landed (inside the logging module's lock, or
an import's) could hang a run for good, or lose the signal."""
import os
import signal
import subprocess
import sys
import time

import pytest

pytest.importorskip("xarray")
pytest.importorskip("distributed")

from archive_support import synthetic_scenes  # noqa: E402

ROUNDS = 10         # rounds of runs started together
AT_ONCE = 4         # runs in a round: each a local cluster of two workers
BOUND = 120         # seconds a stopped run may take, however loaded the machine


@pytest.fixture(scope="module")
def scenes(tmp_path_factory):
    return synthetic_scenes(tmp_path_factory.mktemp("scenes"), 4)


def signal_group(run, signum):
    try:
        os.killpg(run.pid, signum)
    except ProcessLookupError:          # ended already
        pass


@pytest.mark.parametrize("round_", range(ROUNDS))
def test_ctrl_c_at_the_start_then_sigterm_always_ends_the_run(scenes, tmp_path, round_):
    outs = [tmp_path / f"out{k}" for k in range(AT_ONCE)]
    runs = [subprocess.Popen([sys.executable, "-m", "czcs.archive", *scenes, "--output",
                              str(o), "--workers", "2"], stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, text=True, start_new_session=True)
            for o in outs]
    try:
        pending = set(range(AT_ONCE))
        t = time.monotonic()
        while pending:                       # Ctrl-C as soon as each holds its folder
            for k in list(pending):
                if (outs[k] / ".czcs-archive.lock").exists() or runs[k].poll() is not None:
                    signal_group(runs[k], signal.SIGINT)
                    pending.discard(k)
            assert time.monotonic() - t < BOUND, "a run never took its folder"
            time.sleep(0.005)
        time.sleep(0.2)
        for run in runs:
            signal_group(run, signal.SIGTERM)
        ended = [run.communicate(timeout=BOUND) for run in runs]
    finally:
        for run in runs:
            if run.poll() is None:
                signal_group(run, signal.SIGKILL)
                run.wait()
    for run, (out, err), o in zip(runs, ended, outs):
        assert run.returncode == 128 + signal.SIGINT, (out, err)
        assert "Traceback" not in err, err
        assert "(stopped by SIGINT) in " in out.strip().splitlines()[-1], out
        assert [f for f in os.listdir(o) if f.startswith(".")] == []
