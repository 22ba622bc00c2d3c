# SPDX-License-Identifier: BSD-3-Clause
"""Every command says what is wrong in one line, naming the file it was
given (never a temporary's name), with exit status 1 (2 for a refused
option), writes nothing, and prints no traceback."""
import subprocess
import sys

import pytest

pytest.importorskip("xarray")
pytest.importorskip("matplotlib")
pytest.importorskip("pyresample")

import czcs.archive  # noqa: F401 - the commands run below (and what reaches their faults)
import czcs.quicklook  # noqa: F401
import czcs.swath_map  # noqa: F401
import czcs.synthetic as syn
import czcs.xarray as cx


@pytest.fixture(scope="module")
def files(tmp_path_factory):
    d = tmp_path_factory.mktemp("inputs")
    syn.write_scene(syn.scene(lines=4), d / "raw.nc")
    (d / "text.nc").write_text("not a NetCDF file\n")
    cx.to_netcdf(cx.process(syn.scene(lines=4)), d / "good_l1b.nc")
    return d


# (arguments, with {in} the inputs' folder and {out} an empty one; status; the line's text)
CASES = [
    ("czcs.quicklook {in}/text.nc {out}/q.png", 1, "{in}/text.nc: NetCDF: Unknown file format"),
    ("czcs.quicklook {in}/missing.nc {out}/q.png", 1, "{in}/missing.nc: No such file or directory"),
    ("czcs.quicklook {in}/raw.nc {out}/q.png", 1, "KeyError: "),
    ("czcs.quicklook {in}/good_l1b.nc {out}/no/q.png", 1, "{out}/no: No such file or directory"),
    ("czcs.synthetic {in}/text.nc/scenes --scenes 1 --lines 2", 1,
     "{in}/text.nc/scenes: Not a directory"),
    ("czcs.swath_map {out}/m.png {in}/text.nc", 1, "{in}/text.nc: NetCDF: Unknown file format"),
    ("czcs.archive {in}/raw.nc --output {out} --compress lzma:3", 2,
     "error: argument --compress: compression lzma: unknown to the netCDF library"),
    ("czcs.archive {in}/raw.nc --output {out} --compress 10", 2,
     "error: argument --compress: compression level 10: expected 0 (none) to 9"),
]


@pytest.mark.parametrize("args, status, said", CASES, ids=[c[0].split(" {")[0] + f" {k}"
                                                         for k, c in enumerate(CASES)])
def test_a_command_says_what_is_wrong_in_one_line(files, tmp_path, args, status, said):
    where = {"in": str(files), "out": str(tmp_path)}
    r = subprocess.run([sys.executable, "-m", *args.format(**where).split()],
                       capture_output=True, text=True)
    module = args.split()[0]
    # argparse's usage lines before its one-line error.
    lines = [l for l in r.stderr.splitlines() if not l.startswith(("usage:", " "))]
    assert r.returncode == status, r.stderr
    assert len(lines) == 1, r.stderr
    assert lines[0].startswith(f"python3 -m {module}: {said.format(**where)}"), r.stderr
    assert "Traceback" not in r.stderr and r.stdout == ""
    assert list(tmp_path.iterdir()) == []
