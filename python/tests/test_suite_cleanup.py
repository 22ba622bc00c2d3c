# SPDX-License-Identifier: BSD-3-Clause
"""The suite's own files (tests/conftest.py): a passed test's tmp_path goes
at once, a failed one's stays for a look, and a session that passed whole
leaves no base folder behind.  Run on a small suite of its own."""
import os
import shutil
import subprocess
import sys

import pytest

SUITE = '''
import os

def test_writes(tmp_path):
    (tmp_path / "big").write_bytes(bytes(1 << 20))
    with open(os.environ["RECORD"], "a") as f:
        print("writes", tmp_path, os.path.exists(tmp_path / "big"), file=f)

def test_may_fail(tmp_path):
    (tmp_path / "big").write_bytes(bytes(1 << 20))
    with open(os.environ["RECORD"], "a") as f:
        print("may_fail", tmp_path, file=f)
    assert os.environ["FAIL"] != "1"
'''


@pytest.mark.parametrize("fail", [False, True])
def test_what_a_run_of_the_suite_leaves(tmp_path, fail):
    suite, base, record = tmp_path / "suite", tmp_path / "base", tmp_path / "record"
    suite.mkdir()
    shutil.copy(os.path.join(os.path.dirname(__file__), "conftest.py"), suite)
    (suite / "test_small.py").write_text(SUITE)
    env = dict(os.environ, RECORD=str(record), FAIL="1" if fail else "0")
    r = subprocess.run([sys.executable, "-m", "pytest", "-q", "-p", "no:cacheprovider",
                        f"--basetemp={base}", str(suite)], capture_output=True, text=True,
                       env=env, timeout=120)
    assert r.returncode == (1 if fail else 0), r.stdout
    paths = dict(line.split()[:2] for line in record.read_text().splitlines())
    assert "True" in record.read_text()                   # the test saw its file
    assert not os.path.exists(paths["writes"])            # passed: gone at once
    assert os.path.exists(paths["may_fail"]) == fail      # failed: kept
    assert base.exists() == fail                          # all passed: nothing left
