# SPDX-License-Identifier: BSD-3-Clause
"""The swath map as a reader sees it: north at the top.  A swath bright in
its northern half and dark in its southern one must show its bright part
above its dark part in the PNG, as the grid has it (rows north to south)."""
import numpy as np
import pytest

pytest.importorskip("matplotlib")
pytest.importorskip("pyresample")
xr = pytest.importorskip("xarray")

import matplotlib.image

import czcs.swath_map as sm


def half_bright_swath(lines=120, pixels=200):
    """Latitudes 10 to 16 along the lines, longitudes 0 to 20 along the
    pixels; band 1 is 1 north of 13 degrees, 0 south of it."""
    lat = np.repeat(np.linspace(10.0, 16.0, lines, dtype=np.float32)[:, None], pixels, 1)
    lon = np.repeat(np.linspace(0.0, 20.0, pixels, dtype=np.float32)[None, :], lines, 0)
    rad = np.zeros((lines, pixels, 5), np.float32)
    rad[lat > 13.0] = 1.0
    return xr.Dataset({"radiance": (("scan_line", "pixel", "band"), rad)},
                      coords={"band": np.arange(1, 6, dtype=np.int32),
                              "latitude": (("scan_line", "pixel"), lat),
                              "longitude": (("scan_line", "pixel"), lon)},
                      attrs={"input": "half"})


def test_north_is_at_the_top(tmp_path):
    path = tmp_path / "map.png"
    m = sm.plot_map([half_bright_swath()], path, band=1, resolution=0.1, radius=20000.0)
    rows = np.flatnonzero(np.isfinite(m.grid).any(axis=1))
    assert m.grid[rows[0]][np.isfinite(m.grid[rows[0]])].min() == 1.0       # north: bright
    assert m.grid[rows[-1]][np.isfinite(m.grid[rows[-1]])].max() == 0.0     # south: dark
    img = matplotlib.image.imread(path)[..., :3]
    # The map left of its colour bar (which runs dark to bright upwards too).
    ax = img[:, : int(0.86 * img.shape[1])]
    top, bottom = np.array(matplotlib.colormaps["viridis"]([1.0, 0.0]))[:, :3]
    bright = np.nonzero((np.abs(ax - top) < 0.02).all(axis=-1))[0]
    dark = np.nonzero((np.abs(ax - bottom) < 0.02).all(axis=-1))[0]
    assert bright.size > 1000 and dark.size > 1000, (bright.size, dark.size)
    # Image rows run downwards: every bright pixel above every dark one.
    assert bright.max() < dark.min(), (bright.max(), dark.min())
