# SPDX-License-Identifier: BSD-3-Clause
"""The output folder's lock when the run that held it ends just as another
starts: the ending run removes the lock file and lets it go between the
starting run's open of that file and its lock on it.  The starting run then
holds a lock on a file no longer in the folder, which no later run would
see; it must notice and lock the folder's lock file itself, so that a third
run is refused."""
import fcntl
import os
import subprocess
import sys

import pytest

import czcs.archive as archive


def test_a_lock_file_its_holder_removed_meanwhile_is_not_taken(tmp_path, monkeypatch):
    out = tmp_path / "out"
    out.mkdir()
    path = out / archive.LOCK_NAME
    held = archive._lock(str(out))                 # the run that is ending
    flock, ends = fcntl.flock, [held]

    def holder_ends_first(fd, op):
        if ends:
            archive._unlock(ends.pop(), str(out))  # removes the file, then lets it go
        return flock(fd, op)

    monkeypatch.setattr(fcntl, "flock", holder_ends_first)
    fd = archive._lock(str(out))
    monkeypatch.undo()
    try:
        assert not ends
        assert path.exists() and os.stat(path).st_ino == os.fstat(fd).st_ino
        assert path.read_text() == f"{os.getpid()}\n"
        r = subprocess.run([sys.executable, "-m", "czcs.archive", str(tmp_path / "x.nc"),
                            "--output", str(out), "--workers", "0"],
                           capture_output=True, text=True, timeout=60)
        assert r.returncode == 2
        assert r.stderr.strip() == \
            f"czcs.archive: {out} is in use by another run (pid {os.getpid()}); not started"
    finally:
        archive._unlock(fd, str(out))
    assert os.listdir(out) == []
