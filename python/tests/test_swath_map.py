# SPDX-License-Identifier: BSD-3-Clause
"""Maps of swaths: the grid covers the swaths, has values inside each and
NaN away from them, across the antimeridian too; every cell that holds a
pixel is drawn, for swaths across the antimeridian, Greenwich and the poles
and combinations of them, and pixels outside a given extent are a warning
with their number; the command writes the PNG whole, names the files it was
given, and says what is wrong in one line."""
import os
import subprocess
import sys
import warnings

import numpy as np
import pytest

pytest.importorskip("matplotlib")
pytest.importorskip("pyresample")
pytest.importorskip("xarray")

import matplotlib.image

import xarray as xr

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


def command(tmp_path, *args):
    return subprocess.run([sys.executable, "-m", "czcs.swath_map", str(tmp_path / "map.png"),
                           *map(str, args)], capture_output=True, text=True)


def written(tmp_path, name, ds):
    ds.to_netcdf(tmp_path / name, encoding=cx.netcdf_encoding(ds))
    return tmp_path / name


@pytest.mark.parametrize("case", ["good", "no longitude", "missing file", "not netcdf",
                                  "extent cuts a swath"])
def test_the_command_writes_the_png_whole_or_says_why_in_one_line(tmp_path, case):
    # The products record another input's name: the command names its files.
    files = [written(tmp_path, f"s{k}_l1b.nc", product(lat, lon, f"scene_00{k}.nc"))
             for k, (lat, lon) in enumerate(((10.0, 0.0), (14.0, 5.0)))]
    options = ["--band", "3", "--resolution", "0.1"]
    if case == "no longitude":
        files.append(written(tmp_path, "flat_l1b.nc",
                             product(20.0, 0.0, "scene_009.nc").drop_vars("longitude")))
    elif case == "missing file":
        files.append(tmp_path / "missing_l1b.nc")
    elif case == "not netcdf":
        files.append(tmp_path / "text_l1b.nc")
        files[-1].write_text("not a NetCDF file\n")
    elif case == "extent cuts a swath":
        options += ["--extent", "-20", "20", "5", "12"]
    r = command(tmp_path, *files, *options)
    lines = r.stderr.splitlines()
    expected = {"good": (0, None), "no longitude": (1, "flat_l1b.nc: no longitude"),
                "missing file": (1, "missing_l1b.nc: No such file"),
                "not netcdf": (1, "text_l1b.nc: "),
                "extent cuts a swath": (0, "warning: ")}[case]
    assert r.returncode == expected[0], r.stderr
    if expected[1] is None:
        assert r.stderr == ""
    else:
        assert len(lines) == 1 and expected[1] in lines[0], r.stderr
        assert lines[0].startswith("python3 -m czcs.swath_map: ")
    names = sorted(p.name for p in tmp_path.iterdir())
    assert ("map.png" in names) == (r.returncode == 0)
    assert all(n == "map.png" or n.endswith("_l1b.nc") for n in names), names
    if r.returncode == 0:
        assert (tmp_path / "map.png").read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"


def patch(lat0, lon0, lines=60, pixels=200, step_km=2.0):
    """A small swath centred at (lat0, lon0) as a product: lines x pixels,
    step_km apart on the ground (the azimuthal equidistant projection about
    the centre), pixels running east, lines north; radiance 1, 2, ...."""
    y, x = np.mgrid[0:lines, 0:pixels].astype(np.float64)
    y, x = (y - lines / 2) * step_km, (x - pixels / 2) * step_km
    d, az = np.hypot(x, y) / 6371.0, np.arctan2(x, y)
    p0, l0 = np.radians(lat0), np.radians(lon0)
    lat = np.arcsin(np.sin(p0) * np.cos(d) + np.cos(p0) * np.sin(d) * np.cos(az))
    lon = l0 + np.arctan2(np.sin(az) * np.sin(d) * np.cos(p0), np.cos(d) - np.sin(p0) * np.sin(lat))
    lon = (np.degrees(lon) + 180.0) % 360.0 - 180.0
    rad = np.broadcast_to(np.arange(1, lines * pixels + 1, dtype=np.float32).reshape(
        lines, pixels, 1), (lines, pixels, 5))
    return xr.Dataset({"radiance": (("scan_line", "pixel", "band"), rad)},
                      coords={"band": ("band", np.arange(1, 6)),
                              "latitude": (("scan_line", "pixel"), np.degrees(lat).astype(np.float32)),
                              "longitude": (("scan_line", "pixel"), lon.astype(np.float32))})


RES = 0.25
# Swath centres (and lines, pixels); the grid's greatest width in degrees
# (360: every longitude).
COMBINATIONS = [
    ("antimeridian", [(0.0, 179.5)], 10.0),
    ("greenwich", [(0.0, 0.2)], 10.0),
    ("antimeridian and greenwich", [(10.0, 179.5), (-10.0, 0.2)], 190.0),
    ("three round the equator", [(0.0, -120.0), (0.0, 0.0), (0.0, 120.0)], 250.0),
    ("a belt round the equator", [(0.0, 0.0, 4, 20100)], 360.0),
    ("north pole", [(89.5, 30.0)], 360.0),
    ("south pole and greenwich", [(-89.5, 0.0), (-60.0, 0.2)], 360.0),
    ("north pole and antimeridian", [(89.5, 0.0), (60.0, 179.8)], 360.0),
    ("both poles", [(89.5, 0.0), (-89.5, 120.0)], 360.0),
]


@pytest.mark.parametrize("centres, widest", [c[1:] for c in COMBINATIONS],
                         ids=[c[0] for c in COMBINATIONS])
def test_every_cell_that_holds_a_pixel_is_drawn(tmp_path, centres, widest):
    scenes = [patch(*c) for c in centres]
    with warnings.catch_warnings():
        warnings.simplefilter("error", sm.DataNotDrawn)
        m = sm.plot_map(scenes, tmp_path / "map.png", resolution=RES)
    west, east, south, north = m.extent
    assert (east - west == 360.0) if widest == 360.0 else (east - west <= widest)
    assert m.outside == 0
    # The cells of the swaths' pixels, counted here: each drawn.
    height, width = m.grid.shape
    cells = set()
    for s in scenes:
        lon = west + (s.longitude.values.astype(np.float64) - west) % 360.0
        lat = s.latitude.values.astype(np.float64)
        assert south <= lat.min() and lat.max() <= north and lon.max() < east
        rows = np.minimum(((north - lat) / RES).astype(int), height - 1)
        cols = ((lon - west) / RES).astype(int)
        cells |= set(zip(rows.ravel().tolist(), cols.ravel().tolist()))
    rows, cols = np.array(sorted(cells)).T
    assert np.isfinite(m.grid[rows, cols]).all()
    assert int(m.held.sum()) == len(cells)
    # Over a pole the grid reaches it: near the pole no cell is left out.
    assert (max(c[0] for c in centres) > 89) == (north == 90.0)
    assert (min(c[0] for c in centres) < -89) == (south == -90.0)


def test_pixels_outside_a_given_extent_are_a_warning_with_their_number(tmp_path):
    s = patch(0.0, 0.0)
    extent = (-1.0, 1.0, -0.2, 5.0)
    lon, lat = s.longitude.values.astype(np.float64), s.latitude.values.astype(np.float64)
    out = int(np.count_nonzero((lon < -1.0) | (lon >= 1.0) | (lat < -0.2) | (lat > 5.0)))
    assert 0 < out < lon.size
    with pytest.warns(sm.DataNotDrawn, match=f"^{out} of {lon.size} pixels with a value lie "
                                             "outside the map's extent"):
        m = sm.plot_map([s], tmp_path / "map.png", resolution=RES, extent=extent)
    assert m.outside == out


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
