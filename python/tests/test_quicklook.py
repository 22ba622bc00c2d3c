# SPDX-License-Identifier: BSD-3-Clause
"""Quicklooks: a PNG of the expected size, content in every panel, NaN in
the neutral colour; the one-file command and the archive option."""
import os
import subprocess
import sys

import numpy as np
import pytest

pytest.importorskip("matplotlib")
pytest.importorskip("xarray")

import matplotlib.image

import czcs.quicklook as ql
import czcs.synthetic as syn
import czcs.xarray as cx


def processed(lines=60):
    out = cx.process(syn.scene(lines=lines, gains=[2] * 40 + [4] * (lines - 40)))
    out.radiance[10:30, 200:700, 1] = np.nan       # a hole in band 2
    out.sensor_azimuth_angle[5:25, 1000:1500] = np.nan
    return out


def test_quicklook_panels_have_content_and_nan_is_neutral(tmp_path):
    path = tmp_path / "q.png"
    boxes = ql.plot_scene(processed(), path, name="test scene")
    assert path.read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"
    img = matplotlib.image.imread(path)[..., :3]
    assert img.shape == (900, 1600, 3)
    assert set(boxes) == {"composite", "zenith", "azimuth", "band1", "band2", "band3", "band4",
                          "band5"}
    grey = np.all(np.abs(img - np.array(ql.NAN_COLOUR)) < 1 / 255 + 1e-6, axis=-1)
    for name, (x0, y0, x1, y1) in boxes.items():
        panel = img[y0 + 2:y1 - 2, x0 + 2:x1 - 2]
        colours = np.unique(panel.reshape(-1, 3), axis=0)
        assert len(colours) > 20, name              # not blank, not one colour
        has_nan = name in ("band2", "azimuth", "composite")
        assert grey[y0 + 2:y1 - 2, x0 + 2:x1 - 2].sum() > (50 if has_nan else -1), name
        if not has_nan:
            assert grey[y0 + 2:y1 - 2, x0 + 2:x1 - 2].sum() == 0, name
    # The NaN hole of band 2: lines 10..29 of 60, pixels 200..699 of 1968.
    x0, y0, x1, y1 = boxes["band2"]
    cy = y0 + int((20 / 60) * (y1 - y0))
    cx_ = x0 + int((450 / 1968) * (x1 - x0))
    assert grey[cy, cx_]


def test_quicklook_command_and_archive_option(tmp_path):
    env = dict(os.environ)
    src, dst = tmp_path / "in", tmp_path / "out"
    r = subprocess.run([sys.executable, "-m", "czcs.synthetic", str(src), "--scenes", "2",
                        "--lines", "5"], capture_output=True, text=True, env=env)
    assert r.returncode == 0, r.stderr
    r = subprocess.run([sys.executable, "-m", "czcs.archive", *map(str, sorted(src.glob("*.nc"))),
                        "--output", str(dst), "--workers", "0", "--quicklook"],
                       capture_output=True, text=True, env=env)
    assert r.returncode == 0, r.stderr
    scenes = sorted(p.name[:-3] for p in src.glob("*.nc"))
    assert sorted(os.listdir(dst)) == sorted(f"{s}_l1b.{e}" for s in scenes for e in ("nc", "png"))
    png = tmp_path / "one.png"
    r = subprocess.run([sys.executable, "-m", "czcs.quicklook", str(dst / f"{scenes[0]}_l1b.nc"),
                        str(png)], capture_output=True, text=True, env=env)
    assert r.returncode == 0, r.stderr
    assert matplotlib.image.imread(png).shape[:2] == (900, 1600)
    assert sorted(os.listdir(tmp_path)) == ["in", "one.png", "out"]   # no temporary left


def test_the_stretch_spans_black_to_white_and_keeps_nan():
    a = np.linspace(0.0, 1.0, 1001)
    a[7] = np.nan
    s = ql._stretch(a)
    assert np.nanmin(s) == 0.0 and np.nanmax(s) == 1.0 and np.isnan(s[7])


def test_the_nan_count_takes_every_line_of_every_block():
    import xarray as xr
    lines = 2 * ql.MAX_LINES + 3
    v = np.zeros((lines, 2), np.float32)
    for line in (0, ql.MAX_LINES - 1, ql.MAX_LINES, 2 * ql.MAX_LINES - 1, lines - 1):
        v[line, 1] = np.nan
    assert ql._nan_count(xr.DataArray(v, dims=("scan_line", "pixel")), lines) == 5
