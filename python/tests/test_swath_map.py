# SPDX-License-Identifier: BSD-3-Clause
"""Maps of swaths: the grid covers the swaths, has values inside each and
NaN away from them, across the antimeridian too; the command writes the PNG
whole; a scene without longitude is refused by name."""
import os
import subprocess
import sys

import numpy as np
import pytest

pytest.importorskip("matplotlib")
pytest.importorskip("pyresample")
pytest.importorskip("xarray")

import matplotlib.image

import czcs.swath_map as sm
import czcs.synthetic as syn
import czcs.xarray as cx

LINES = 40      # about 32 km of swath along the track


def product(lat0, lon0, name):
    out = cx.process(syn.scene(lines=LINES, tilt=0.0, lat0=lat0, lon0=lon0))
    out.attrs["input"] = name
    return out


def cell(m, lon, lat):
    """(column, row) of the grid cell holding lon, lat: rows run north to south,
    columns west to east."""
    west, east, south, north = m.extent
    height, width = m.grid.shape
    col = np.floor((np.asarray(lon) - west) / ((east - west) / width)).astype(int)
    row = np.floor((north - np.asarray(lat)) / ((north - south) / height)).astype(int)
    return col, row


APART, ACROSS_180 = ((10.0, 0.0), (14.0, 5.0)), ((10.0, 172.0), (14.0, 177.0))


@pytest.mark.parametrize("starts, extent", [(APART, None), (ACROSS_180, None),
                                            (APART, (-12.0, 16.0, 6.0, 18.0)),
                                            (ACROSS_180, (160.0, 190.0, 6.0, 18.0))],
                         ids=["apart", "antimeridian", "apart-extent", "antimeridian-extent"])
def test_a_map_of_two_swaths(tmp_path, starts, extent):
    scenes = [product(lat, lon, f"s{k}") for k, (lat, lon) in enumerate(starts)]
    path = tmp_path / "map.png"
    m = sm.plot_map(scenes, path, band=2, resolution=0.05, extent=extent)
    assert matplotlib.image.imread(path).shape[1] == 1200
    west, east, south, north = m.extent
    if extent is not None:
        assert m.extent == extent
    assert m.grid.shape == (m.area.height, m.area.width)
    assert east - west < 40.0            # the swaths' box, not the whole globe
    for s in scenes:
        lon = s.longitude.values.astype(np.float64)
        lon = np.where(lon < west, lon + 360.0, lon)   # east of 180 as the grid runs on
        lat = s.latitude.values.astype(np.float64)
        assert west < lon.min() and lon.max() < east and south < lat.min() and lat.max() < north
        # Inside the footprint: the cells of pixels along the middle line.
        pix = np.array([5, 300, 984, 1700, 1962])
        cols, rows = cell(m, lon[LINES // 2, pix], lat[LINES // 2, pix])
        values = m.grid[rows, cols]
        assert np.isfinite(values).all(), values
        radiance = s.radiance.sel(band=2).values
        assert radiance.min() <= values.min() and values.max() <= radiance.max()
    # Far away: the grid's corners and the latitude half-way between the swaths.
    assert np.isnan(m.grid[[0, 0, -1, -1], [0, -1, 0, -1]]).all()
    _, row = cell(m, west, 12.2)
    assert np.isnan(m.grid[row]).all()


def test_a_scene_without_longitude_is_refused(tmp_path):
    scenes = [product(10.0, 0.0, "good"), product(14.0, 5.0, "flat").drop_vars("longitude")]
    with pytest.raises(ValueError, match="flat: no longitude"):
        sm.plot_map(scenes, tmp_path / "map.png")
    assert not (tmp_path / "map.png").exists()


def test_the_command_writes_the_png_whole(tmp_path):
    files = []
    for k, (lat, lon) in enumerate(((10.0, 0.0), (14.0, 5.0))):
        p = tmp_path / f"s{k}_l1b.nc"
        s = product(lat, lon, p.name)
        s.to_netcdf(p, encoding=cx.netcdf_encoding(s))
        files.append(p)
    png = tmp_path / "map.png"
    r = subprocess.run([sys.executable, "-m", "czcs.swath_map", str(png), *map(str, files),
                        "--band", "3", "--resolution", "0.1"], capture_output=True, text=True)
    assert r.returncode == 0, r.stderr
    assert png.read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"
    assert sorted(os.listdir(tmp_path)) == ["map.png", "s0_l1b.nc", "s1_l1b.nc"]


def test_longitudes_given_from_0_to_360_make_the_same_map(tmp_path):
    # West of Greenwich, as a product that writes longitudes 0..360 has it;
    # the same points from -180..180 (x - 360 is exact in float32 there).
    east = product(10.0, -12.0, "e")
    east["longitude"] = east.longitude + np.float32(360.0)
    west = east.copy()
    west["longitude"] = east.longitude - np.float32(360.0)
    a = sm.plot_map([west], tmp_path / "a.png", resolution=0.05)
    b = sm.plot_map([east], tmp_path / "b.png", resolution=0.05)
    assert a.extent == b.extent
    assert np.array_equal(a.grid, b.grid, equal_nan=True)


def test_the_outline_walks_around_the_swath_and_closes():
    rows, cols = np.mgrid[0:3, 0:4].astype(np.float64)
    lon, lat = sm._outline(cols, rows)
    steps = np.abs(np.diff(lon)) + np.abs(np.diff(lat))
    assert steps.max() == 1.0
    assert (lon[0], lat[0]) == (lon[-1], lat[-1])
    assert {(x, y) for x, y in zip(lon, lat)} == {(c, r) for r in (0, 2) for c in range(4)} | \
        {(c, r) for r in range(3) for c in (0, 3)}
